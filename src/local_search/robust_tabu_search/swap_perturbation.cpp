/*
 * Draws disjoint swaps by keeping the untaken positions as a prefix of one array, so each draw
 * takes constant time.
 */
#include "local_search/robust_tabu_search/swap_perturbation.h"

#include <utility>

namespace vornik {

SwapPerturbation::SwapPerturbation(std::uint32_t n) : n_(n), free_(n), at_(n) {}

void SwapPerturbation::begin() {
  for (std::uint32_t x = 0; x < n_; ++x) free_[x] = at_[x] = x;
  free_count_ = n_;
}

// Swaps x behind the free prefix; at_ stays the inverse of free_, also when x is already last.
void SwapPerturbation::take(std::uint32_t x) {
  const std::uint32_t last = free_[free_count_ - 1];
  const std::uint32_t k = at_[x];
  std::swap(free_[k], free_[free_count_ - 1]);
  at_[last] = k;
  at_[x] = free_count_ - 1;
  --free_count_;
}

std::uint32_t SwapPerturbation::draw_free(Xoshiro128pp& random) {
  const std::uint32_t x = free_[random.below(free_count_)];
  take(x);
  return x;
}

// Needs two free positions; the smaller comes first.
Move SwapPerturbation::random_swap(Xoshiro128pp& random) {
  const std::uint32_t u = draw_free(random);
  const std::uint32_t v = draw_free(random);
  return u < v ? Move{u, v} : Move{v, u};
}

}  // namespace vornik
