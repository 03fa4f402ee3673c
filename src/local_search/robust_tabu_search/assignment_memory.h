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

  // Records the swap of positions u and v made at iteration `now`: the value
  // that left u may not come back before now + tenure_u, likewise for v.
  void record_swap(std::uint32_t u, std::uint32_t v, std::int64_t now, std::int64_t tenure_u,
                   std::int64_t tenure_v);

  // The iteration until which the value now at position s may not move to
  // position r.
  std::int64_t tabu_until(std::uint32_t r, std::uint32_t s) const {
    return held_[std::size_t(r) * n_ + s];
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
                                   const RobustTabuRules& rules) const;

 private:
  std::uint32_t n_;
  // held_[r * n + s]: tabu_until(r, s); swapped_[r * n + s]: tabu_until(s, r),
  // so that a scan over row r reads both in order.
  std::vector<std::int64_t> held_, swapped_;
};

template <class Rows>
std::optional<ChosenSwap> AssignmentMemory::choose(const Rows& rows, std::int64_t now, double gap,
                                                   const RobustTabuRules& rules) const {
  constexpr double kNone = __builtin_inf();
  const std::size_t n = n_;
  const std::int64_t stale = rules.horizon > 0 ? now - rules.horizon : INT64_MIN;
  const double aspire_below = rules.aspiration ? gap : -kNone;
  double best[3] = {kNone, kNone, kNone};  // aspired or forced, free, any
  Move at[3] = {};
  for (std::uint32_t r = 0; r + 1 < n_; ++r) {
    const double* d = rows.row(r);
    const std::int64_t* t1 = held_.data() + r * n;
    const std::int64_t* t2 = swapped_.data() + r * n;
    for (std::uint32_t s = r + 1; s < n_; ++s) {
      const double ds = d[s];
      const bool tabu = t1[s] > now && t2[s] > now;
      const bool forced = t1[s] < stale || t2[s] < stale;
      if ((forced || ds < aspire_below) && ds < best[0]) [[unlikely]] {
        best[0] = ds;
        at[0] = Move{r, s};
      }
      if (ds < best[1] && !tabu) {
        best[1] = ds;
        at[1] = Move{r, s};
      }
      if (ds < best[2]) {
        best[2] = ds;
        at[2] = Move{r, s};
      }
    }
  }
  for (int k = 0; k < 3; ++k)
    if (best[k] < kNone) return ChosenSwap{at[k], best[k]};
  return std::nullopt;
}

}  // namespace vornik
