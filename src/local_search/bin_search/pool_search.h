// The search for a packing with at least one bin fewer: the items of the
// least-filled bins go to a pool, and a tabu search exchanges up to two items of a bin for
// up to two of the pool, preferring exchanges that move the most weight into
// the bins, until every pooled item fits somewhere.
#pragma once

#include <cstdint>
#include <vector>

#include "local_search/bin_search/groups.h"
#include "problem/rng.h"

namespace vornik::bins {

// The most bins a pool search empties at once.
inline constexpr std::uint32_t kMaxRemove = 8;

class PoolSearch {
 public:
  // Empties the `remove` least-filled bins of g (ties at random) into the
  // pool; done once the pool packs (first-fit decreasing) into remove - 1
  // bins. A larger pool has more ways to fill the bins' gaps.
  PoolSearch(Groups g, Xoshiro128pp& random, std::uint32_t remove = 1);

  // One step: places what fits, else makes the best exchange that is not
  // tabu. Returns true once the pool packs into the spare bins: groups()
  // then holds every item, in fewer bins than at the start.
  bool step();
  const Groups& groups() const { return g_; }
  Groups& groups() { return g_; }
  double pool_weight() const;

 private:
  void place_what_fits();
  void to_pool(Item x);

  Groups g_;
  Xoshiro128pp& random_;
  bool pool_packs();

  std::vector<Item> pool_;
  std::uint32_t spare_ = 0;
  std::vector<std::uint32_t> tabu_bin_;
  std::vector<std::uint64_t> tabu_until_;
  std::uint64_t step_ = 0;
};

}  // namespace vornik::bins
