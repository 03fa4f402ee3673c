// Items grouped into bins, the state the bin search works on: each bin's
// items and fill, and which bin holds each item. Every placement it makes
// keeps a bin's fill within the capacity; only an item heavier than the
// capacity sits in a bin over it, alone.
#pragma once

#include <cstdint>
#include <vector>

#include "problem/evaluation.h"
#include "problem/rng.h"

namespace vornik::bins {

using Item = std::uint32_t;

inline constexpr std::uint32_t kNoBin = 0xffffffffu;

struct Groups {
  const double* w = nullptr;
  double cap = 0.0;
  std::vector<std::vector<Item>> items;
  std::vector<double> fill;
  std::vector<std::uint32_t> bin_of;  // kNoBin: not in a bin

  Groups(const double* weights, std::uint32_t n, double capacity)
      : w(weights), cap(capacity), bin_of(n, kNoBin) {}

  std::uint32_t bins() const { return static_cast<std::uint32_t>(items.size()); }
  bool fits(std::uint32_t b, double weight) const { return fill[b] + weight <= cap; }

  std::uint32_t open_bin();
  void put(Item x, std::uint32_t b);
  void take(Item x);
  // Removes bin b, whose items must have been taken; the last bin takes its
  // number.
  void drop_empty(std::uint32_t b);
  // The sum of the squared fills: among packings with as many bins, the
  // larger, the better.
  double squares() const;
  Packing packing() const { return items; }
};

// The packing of first-fit decreasing: items by weight, heaviest first
// (ties by index), each into the first bin it fits.
Groups first_fit_decreasing(const double* w, std::uint32_t n, double cap);
Groups groups_of(const Packing& p, const double* w, std::uint32_t n, double cap);

// Moves single items between bins, and exchanges pairs of items, while that
// empties a bin or raises the sum of squared fills. `keep_going` is asked
// between passes. Returns whether it finished (a local optimum).
template <class KeepGoing>
bool descend(Groups& g, KeepGoing&& keep_going);
bool descend(Groups& g);

// An order whose next-fit packing (bin_packing's) is g's bins: the bins by
// fill, fullest first, each heaviest item first. At a local optimum of
// descend no item of a bin fits into a bin before it, so next fit closes each
// bin exactly where it ends.
State canonical_order(const Groups& g);

// One pass of descend; true when it changed something.
bool descend_pass(Groups& g);

template <class KeepGoing>
bool descend(Groups& g, KeepGoing&& keep_going) {
  while (descend_pass(g))
    if (!keep_going()) return false;
  return true;
}

}  // namespace vornik::bins
