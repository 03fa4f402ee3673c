// A cyclic tour held as an array of cities plus each city's position.
// Reversals take the shorter side, so the direction in which the array reads
// the tour may flip after any move: moves are therefore stated through the
// edges they remove and add, never through "the next city" alone.
//
// The length of every tour edge can be kept beside the array (edge p joins
// positions p and p + 1): the searches read tour edges far more often than
// moves change them, and over points each read would cost a square root.
// A reversal then reverses the lengths inside it and measures its two new
// edges. A distance read from a table costs no more than a kept length, so
// an accessor that says so (`static constexpr bool kTableRead = true`) has
// its tour edges read afresh, sparing the reversals the extra work.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// The tour's reads are inlined wherever they are called: the searches read
// the tour in every loop, where the compiler would rather call them
// (bench/tour_operators.md).
#if defined(__GNUC__)
#define VORNIK_TOUR_READ [[gnu::always_inline]]
#else
#define VORNIK_TOUR_READ
#endif

namespace vornik::tour {

using City = std::uint32_t;

// `Dist` is any cheap accessor with `double operator()(City, City) const`,
// symmetric to the last bit.
template <class Dist>
class ArrayTour {
  static constexpr bool kKeepLengths = !requires { requires Dist::kTableRead; };

 public:
  // at(p) is the city at position p along the tour.
  static constexpr bool kPositional = true;

  explicit ArrayTour(Dist dist) : dist_(dist) {}

  // `order` must be a permutation of 0..n-1.
  void assign(const std::vector<City>& order) {
    tour_ = order;
    n_ = static_cast<std::uint32_t>(order.size());
    pos_.assign(n_, 0);
    for (std::uint32_t p = 0; p < n_; ++p) pos_[tour_[p]] = p;
    if constexpr (kKeepLengths) {
      edge_.assign(n_, 0.0);
      for (std::uint32_t p = 0; p < n_; ++p) measure(p);
    }
    journal_.clear();
  }

  std::uint32_t size() const { return n_; }
  const std::vector<City>& order() const { return tour_; }
  City at(std::uint32_t p) const { return tour_[p]; }
  std::uint32_t pos(City c) const { return pos_[c]; }

  VORNIK_TOUR_READ City next(City c) const {
    const std::uint32_t p = pos_[c] + 1;
    return tour_[p == n_ ? 0 : p];
  }
  VORNIK_TOUR_READ City prev(City c) const {
    const std::uint32_t p = pos_[c];
    return tour_[p == 0 ? n_ - 1 : p - 1];
  }
  // The neighbour of c in direction `forward` (true: next).
  VORNIK_TOUR_READ City step(City c, bool forward) const { return forward ? next(c) : prev(c); }
  // The length of the edge from c to step(c, forward).
  VORNIK_TOUR_READ double step_length(City c, bool forward) const {
    if constexpr (!kKeepLengths) {
      return dist_(c, step(c, forward));
    } else {
      const std::uint32_t p = pos_[c];
      return edge_[forward ? p : (p == 0 ? n_ - 1 : p - 1)];
    }
  }

  // Whether b lies on the path that runs forward from a to c (ends included).
  bool between(City a, City b, City c) const {
    const std::uint32_t pa = pos_[a], pb = pos_[b], pc = pos_[c];
    return pa <= pc ? pa <= pb && pb <= pc : pb >= pa || pb <= pc;
  }

  // Removes edges (a, b) and (c, d) and adds (a, c) and (b, d), where b
  // follows a and d follows c in the same direction of travel.
  void exchange(City a, City b, City c, City d) {
    if (next(a) == b) {
      reverse_path(b, c);
    } else {
      // Read backwards: b precedes a and d precedes c.
      reverse_path(a, d);
    }
  }

  // Reverses the path that runs forward from city `from` to city `to`, or,
  // when shorter, its complement; both give the same cyclic tour.
  void reverse_path(City from, City to) {
    std::uint32_t i = pos_[from];
    const std::uint32_t j = pos_[to];
    std::uint32_t len = (j >= i ? j - i : j + n_ - i) + 1;
    if (2 * len > n_) {
      i = j + 1 == n_ ? 0 : j + 1;
      len = n_ - len;
    }
    reverse_positions(i, len);
    journal_.push_back({i, len});
  }

  // The point rollback_to() returns to.
  std::size_t mark() const { return journal_.size(); }
  // Undoes the reversals recorded after `mark`, newest first.
  void rollback_to(std::size_t mark) {
    while (journal_.size() > mark) {
      reverse_positions(journal_.back().first, journal_.back().second);
      journal_.pop_back();
    }
  }

  // Forgets the recorded reversals: the current tour becomes the one that
  // rollback() returns to.
  void commit() { journal_.clear(); }
  // Undoes every reversal since the last commit, newest first.
  void rollback() { rollback_to(0); }

 private:
  // Reverses `len` positions starting at position i, wrapping at the end.
  void reverse_positions(std::uint32_t i, std::uint32_t len) {
    if (len < 2) return;
    const std::uint32_t before = i == 0 ? n_ - 1 : i - 1;
    std::uint32_t j = i + len - 1;
    if (j >= n_) j -= n_;
    const std::uint32_t last = j;
    if constexpr (kKeepLengths) {
      // The len - 1 edges inside run from edge i to edge j - 1.
      std::uint32_t a = i, b = j == 0 ? n_ - 1 : j - 1;
      for (std::uint32_t k = (len - 1) / 2; k > 0; --k) {
        std::swap(edge_[a], edge_[b]);
        a = a + 1 == n_ ? 0 : a + 1;
        b = b == 0 ? n_ - 1 : b - 1;
      }
    }
    if (i < j) {
      for (; i < j; ++i, --j) swap_at(i, j);
    } else {
      for (std::uint32_t k = len / 2; k > 0; --k) {
        swap_at(i, j);
        i = i + 1 == n_ ? 0 : i + 1;
        j = j == 0 ? n_ - 1 : j - 1;
      }
    }
    if constexpr (kKeepLengths) {
      measure(before);
      measure(last);
    }
  }

  // Edge p: from position p to position p + 1.
  void measure(std::uint32_t p) { edge_[p] = dist_(tour_[p], tour_[p + 1 == n_ ? 0 : p + 1]); }

  void swap_at(std::uint32_t i, std::uint32_t j) {
    const City a = tour_[i], b = tour_[j];
    tour_[i] = b;
    tour_[j] = a;
    pos_[b] = i;
    pos_[a] = j;
  }

  Dist dist_;
  std::vector<City> tour_;
  std::vector<std::uint32_t> pos_;
  std::vector<double> edge_;
  std::uint32_t n_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> journal_;
};

}  // namespace vornik::tour
