// Crossing two tours over the same cities where they differ only locally.
// Where tour a runs through a stretch of cities from x to y and tour b runs
// through exactly the same cities, also from x to y, either tour's path can
// stand in for the other's. Taking b's path in every such stretch where it is
// shorter gives a tour no longer than a that keeps the improvements of both.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tour/array_tour.h"

namespace vornik::tour {

class PartitionCrossover {
 public:
  // Writes into `child` tour `a` with b's path put in every stretch where it
  // is shorter by more than `epsilon`, and returns how much shorter the
  // child is than `a` (0: no such stretch, `child` untouched).
  template <class Dist>
  double merge(const std::vector<City>& a, const std::vector<City>& b, Dist dist, double epsilon,
               std::vector<City>& child) {
    const std::uint32_t n = static_cast<std::uint32_t>(a.size());
    if (n < 3 || b.size() != n) return 0.0;
    next_b_.resize(n);
    prev_b_.resize(n);
    for (std::uint32_t p = 0; p < n; ++p) {
      const City ahead = b[p + 1 == n ? 0 : p + 1];
      next_b_[b[p]] = ahead;
      prev_b_[ahead] = b[p];
    }
    const std::uint32_t start = reading_start(a);
    if (start == n) return 0.0;
    // Positions along a, counted from there.
    order_.resize(n);
    at_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const City c = a[start + i < n ? start + i : start + i - n];
      order_[i] = c;
      at_[c] = i;
    }
    // Slot i is the edge from a's i-th city to its (i+1)-th. An edge of
    // either tour that the other lacks covers the slots between its ends.
    cover_.assign(n + 1, 0);
    for (std::uint32_t i = 0; i + 1 < n; ++i)
      if (!in_b(order_[i], order_[i + 1])) cover(i, i + 1);
    for (City c = 0; c < n; ++c) {
      const std::uint32_t i = at_[c], j = at_[next_b_[c]];
      if (!adjacent(i, j, n)) cover(i, j);
    }
    double total = 0.0;
    bool any = false;
    std::int32_t depth = 0;
    std::uint32_t first = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const bool was = depth > 0;
      depth += cover_[i];
      if (!was && depth > 0) first = i;
      if (was && depth == 0) {
        const double saved = stretch_saving(first, i, dist);
        if (saved > epsilon) {
          if (!any) {
            child_ = order_;
            any = true;
          }
          std::copy(walk_.begin(), walk_.end(), child_.begin() + first);
          total += saved;
        }
      }
    }
    if (!any) return 0.0;
    child.swap(child_);
    return total;
  }

 private:
  bool in_b(City x, City y) const { return next_b_[x] == y || prev_b_[x] == y; }

  // Whether positions i and j of an n-city tour are neighbours on it.
  static bool adjacent(std::uint32_t i, std::uint32_t j, std::uint32_t n) {
    const std::uint32_t gap = i > j ? i - j : j - i;
    return gap == 1 || gap == n - 1;
  }

  // Marks the slots from the lower of i and j up to the slot before the
  // higher as covered once more.
  void cover(std::uint32_t i, std::uint32_t j) {
    if (i > j) std::swap(i, j);
    ++cover_[i];
    --cover_[j];
  }

  // Where to start reading a (n: the tours share no edge). A stretch that ran
  // over the start would cover the long way round and swallow every other
  // stretch, so the start follows an edge outside every piece's span: a
  // piece is a set of cities joined by edges one tour has and the other
  // lacks, and its span is the shortest arc of a that holds them all (all of
  // a but the widest gap between them). Failing such an edge, any shared one.
  std::uint32_t reading_start(const std::vector<City>& a) {
    const std::uint32_t n = static_cast<std::uint32_t>(a.size());
    at_.resize(n);
    for (std::uint32_t p = 0; p < n; ++p) at_[a[p]] = p;
    parent_.resize(n);
    for (City c = 0; c < n; ++c) parent_[c] = c;
    for (std::uint32_t p = 0; p < n; ++p) {
      const City c = a[p], ahead = a[p + 1 == n ? 0 : p + 1];
      if (!in_b(c, ahead)) unite(c, ahead);
      if (!adjacent(at_[c], at_[next_b_[c]], n)) unite(c, next_b_[c]);
    }
    // Per piece, at its root: its first and last position along a, and the
    // widest gap between two of its positions with the position ending it.
    first_.assign(n, n);
    last_.resize(n);
    widest_.assign(n, 0);
    widest_end_.resize(n);
    for (std::uint32_t p = 0; p < n; ++p) {
      const City c = a[p];
      if (in_b(c, a[p + 1 == n ? 0 : p + 1]) && in_b(c, a[p == 0 ? n - 1 : p - 1])) continue;
      const City root = find(c);
      if (first_[root] == n) {
        first_[root] = p;
      } else if (p - last_[root] > widest_[root]) {
        widest_[root] = p - last_[root];
        widest_end_[root] = p;
      }
      last_[root] = p;
    }
    // Slot p is the edge from a's p-th city to the next; spans cover slots.
    cover_.assign(n + 1, 0);
    for (City root = 0; root < n; ++root) {
      if (first_[root] == n) continue;
      if (first_[root] + n - last_[root] >= widest_[root]) {
        cover(first_[root], last_[root]);
      } else {
        cover(widest_end_[root], n);
        cover(0, widest_end_[root] - widest_[root]);
      }
    }
    std::int32_t depth = 0;
    for (std::uint32_t p = 0; p < n; ++p) {
      depth += cover_[p];
      const std::uint32_t after = p + 1 == n ? 0 : p + 1;
      if (depth == 0 && in_b(a[p], a[after])) return after;
    }
    for (std::uint32_t p = 0; p < n; ++p)
      if (in_b(a[p], a[p == 0 ? n - 1 : p - 1])) return p;
    return n;
  }

  City find(City c) {
    while (parent_[c] != c) {
      parent_[c] = parent_[parent_[c]];
      c = parent_[c];
    }
    return c;
  }
  void unite(City x, City y) {
    const City rx = find(x), ry = find(y);
    if (rx != ry) parent_[rx] = ry;
  }

  // a's path from its l-th city to its r-th, a maximal run of covered
  // slots, less b's, whose path is left in walk_. b runs through the same
  // cities between the same ends: an edge of b that leaves the run would
  // cover the slots up to its other end unless it were one of a's, and a's
  // edges leave the run only at its two ends.
  template <class Dist>
  double stretch_saving(std::uint32_t l, std::uint32_t r, Dist dist) {
    walk_.clear();
    City previous = order_[l == 0 ? order_.size() - 1 : l - 1];
    City c = order_[l];
    double path_b = 0.0, path_a = 0.0;
    for (std::uint32_t step = l; step < r; ++step) {
      walk_.push_back(c);
      const City ahead = next_b_[c] == previous ? prev_b_[c] : next_b_[c];
      path_b += dist(c, ahead);
      path_a += dist(order_[step], order_[step + 1]);
      previous = c;
      c = ahead;
    }
    walk_.push_back(c);
    return path_a - path_b;
  }

  std::vector<City> next_b_, prev_b_, order_, at_, child_, walk_, parent_;
  std::vector<std::uint32_t> first_, last_, widest_, widest_end_;
  std::vector<std::int32_t> cover_;
};

}  // namespace vornik::tour
