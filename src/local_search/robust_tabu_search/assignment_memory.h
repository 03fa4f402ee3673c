// The memory of a robust tabu search over swaps: for every assignment
// "value x at position r", the iteration until which putting x back at r is
// tabu. A swap is tabu when both assignments it makes are; an assignment
// left alone for a long horizon past its tenure forces a swap that makes it
// (diversification), and a swap reaching a new best is taken even when tabu
// (aspiration).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "local_search/robust_tabu_search/swap_keys.h"
#include "problem/move.h"

namespace vornik {

struct RobustTabuRules {
  bool aspiration = true;
  // 0 turns diversification off.
  std::int64_t horizon = 0;
};

struct ChosenSwap {
  Move move;
  double delta = 0.0;
};

class AssignmentMemory {
 public:
  // Assignments not made yet count as left at staggered times before
  // iteration 0, so that diversification does not force them all at once.
  explicit AssignmentMemory(std::uint32_t n);

  // Forgets every swap, as if the search began at iteration `now` from the
  // current assignment: nothing is tabu, and the assignments count as left
  // at staggered times before `now`.
  void restart(std::int64_t now);

  // Records the swap of positions u and v made at iteration `now`: the value
  // that left u may not come back before now + tenure_u, likewise for v.
  void record_swap(std::uint32_t u, std::uint32_t v, std::int64_t now, std::int64_t tenure_u,
                   std::int64_t tenure_v);

  // The iteration until which the value now at position s may not move to
  // position r.
  std::int64_t tabu_until(std::uint32_t r, std::uint32_t s) const {
    return static_cast<std::int64_t>(held_[std::size_t(r) * n_ + s]);
  }

  // The swap to make at iteration `now`, given its rows of deltas (row(r)[s]
  // = delta of swapping r and s, s > r) and gap = best - current (a delta
  // below it reaches a new best). Among the swaps that are aspired (new best,
  // with aspiration on) or forced (diversification), the smallest delta;
  // if there is none, the smallest among the swaps that are not tabu; if
  // every swap is tabu, the smallest of all. Ties go to the first swap in
  // row order; a NaN delta is never chosen. None when no swap qualifies.
  template <class Rows>
  std::optional<ChosenSwap> choose(const Rows& rows, std::int64_t now, double gap,
                                   const RobustTabuRules& rules);

 private:
  static constexpr double kInf = SwapKeys::kInf;

  template <class Key>
  static std::uint32_t first_at(const double* d, const double* t1, const double* t2,
                                std::uint32_t from, std::uint32_t to, double target, Key key);

  std::uint32_t n_;
  // held_[r * n + s]: tabu_until(r, s); swapped_[r * n + s]: tabu_until(s, r),
  // so that a scan over row r reads both in order. Whole numbers kept as
  // doubles, so the scan compares them in the same vector lanes as deltas.
  std::vector<double> held_, swapped_;
  std::vector<double> row_aspired_, row_free_;  // per-row minima of one scan
};

template <class Key>
std::uint32_t AssignmentMemory::first_at(const double* d, const double* t1, const double* t2,
                                         std::uint32_t from, std::uint32_t to, double target,
                                         Key key) {
  for (std::uint32_t s = from; s < to; ++s)
    if (key(d[s], t1[s], t2[s]) == target) return s;
  return to;
}

// Two passes: the row minima of both keys, then the first cell holding the
// overall minimum.
template <class Rows>
std::optional<ChosenSwap> AssignmentMemory::choose(const Rows& rows, std::int64_t now, double gap,
                                                   const RobustTabuRules& rules) {
  const std::size_t n = n_;
  const SwapKeys keys{static_cast<double>(now),
                      rules.horizon > 0 ? static_cast<double>(now - rules.horizon) : -kInf,
                      rules.aspiration ? gap : -kInf};
  double best_aspired = kInf, best_free = kInf;
  for (std::uint32_t r = 0; r + 1 < n_; ++r) {
    double ra = kInf, rf = kInf;
    keys.minima(rows.row(r), held_.data() + r * n, swapped_.data() + r * n, r + 1, n, ra, rf);
    row_aspired_[r] = ra;
    row_free_[r] = rf;
    best_aspired = ra < best_aspired ? ra : best_aspired;
    best_free = rf < best_free ? rf : best_free;
  }
  auto locate = [&](const std::vector<double>& row_min, double target, auto key) {
    std::uint32_t r = 0;
    while (row_min[r] != target) ++r;
    const double* d = rows.row(r);
    const std::uint32_t s =
        first_at(d, held_.data() + r * n, swapped_.data() + r * n, r + 1, n_, target, key);
    return ChosenSwap{Move{r, s}, target};
  };
  if (best_aspired < kInf)
    return locate(row_aspired_, best_aspired,
                  [&](double d, double t1, double t2) { return keys.aspired(d, t1, t2); });
  if (best_free < kInf)
    return locate(row_free_, best_free,
                  [&](double d, double t1, double t2) { return keys.free(d, t1, t2); });
  // Every swap is tabu (or rated NaN): the smallest delta of all.
  std::optional<ChosenSwap> any;
  double best_any = kInf;
  for (std::uint32_t r = 0; r + 1 < n_; ++r) {
    const double* d = rows.row(r);
    for (std::uint32_t s = r + 1; s < n_; ++s)
      if (d[s] < best_any) {
        best_any = d[s];
        any = ChosenSwap{Move{r, s}, d[s]};
      }
  }
  return any;
}

}  // namespace vornik
