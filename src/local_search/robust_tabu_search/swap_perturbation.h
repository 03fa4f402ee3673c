// Perturbations that move a stuck robust tabu search away from the
// assignment it restarts from: k swaps of pairwise distinct positions, so
// that the result is exactly k swaps away from the start (k disjoint
// transpositions). The random kind draws the pairs uniformly; the directed
// kind draws the first position of each pair and gives it the partner whose
// swap costs least at that moment, so that the jump lands in a good region
// rather than anywhere.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "problem/move.h"
#include "problem/rng.h"

namespace vornik {

class SwapPerturbation {
 public:
  explicit SwapPerturbation(std::uint32_t n);

  // The largest k either kind can make: n / 2.
  std::uint32_t max_swaps() const { return n_ / 2; }

  // Starts a perturbation: every position is free again.
  void begin();

  // A swap of two free positions drawn uniformly, which become used. Needs
  // at least two free positions.
  Move random_swap(Xoshiro128pp& random);

  // A free position drawn uniformly, swapped with the free partner of the
  // smallest delta in `rows` (row(r)[s] = delta of swapping r < s; NaN is
  // never preferred). Both become used. Needs at least two free positions.
  template <class Rows>
  Move directed_swap(const Rows& rows, Xoshiro128pp& random);

 private:
  static constexpr double kNoDelta = std::numeric_limits<double>::infinity();

  // Draws a free position and marks it used.
  std::uint32_t draw_free(Xoshiro128pp& random);
  void take(std::uint32_t x);

  std::uint32_t n_;
  // free_[0 .. free_count_) are the free positions, at_[x] is x's index
  // there (or beyond free_count_ once used).
  std::vector<std::uint32_t> free_, at_;
  std::uint32_t free_count_ = 0;
};

template <class Rows>
Move SwapPerturbation::directed_swap(const Rows& rows, Xoshiro128pp& random) {
  const std::uint32_t r = draw_free(random);
  std::uint32_t best_s = free_[0];
  double best = kNoDelta;
  for (std::uint32_t k = 0; k < free_count_; ++k) {
    const std::uint32_t s = free_[k];
    const double d = s < r ? rows.row(s)[r] : rows.row(r)[s];
    if (d < best) {
      best = d;
      best_s = s;
    }
  }
  take(best_s);
  return r < best_s ? Move{r, best_s} : Move{best_s, r};
}

}  // namespace vornik
