// A cyclic tour held as an array of cities plus each city's position.
// Reversals take the shorter side, so the direction in which the array reads
// the tour may flip after any move: moves are therefore stated through the
// edges they remove and add, never through "the next city" alone.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vornik::ils {

using City = std::uint32_t;

class ArrayTour {
 public:
  // `order` must be a permutation of 0..n-1.
  void assign(const std::vector<City>& order) {
    tour_ = order;
    n_ = static_cast<std::uint32_t>(order.size());
    pos_.assign(n_, 0);
    for (std::uint32_t p = 0; p < n_; ++p) pos_[tour_[p]] = p;
    journal_.clear();
  }

  std::uint32_t size() const { return n_; }
  const std::vector<City>& order() const { return tour_; }
  City at(std::uint32_t p) const { return tour_[p]; }
  std::uint32_t pos(City c) const { return pos_[c]; }

  City next(City c) const {
    const std::uint32_t p = pos_[c] + 1;
    return tour_[p == n_ ? 0 : p];
  }
  City prev(City c) const {
    const std::uint32_t p = pos_[c];
    return tour_[p == 0 ? n_ - 1 : p - 1];
  }
  // The neighbour of c in direction `forward` (true: next).
  City step(City c, bool forward) const { return forward ? next(c) : prev(c); }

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
    std::uint32_t j = i + len - 1;
    if (j < n_) {
      for (; i < j; ++i, --j) swap_at(i, j);
      return;
    }
    j -= n_;
    for (std::uint32_t k = len / 2; k > 0; --k) {
      swap_at(i, j);
      i = i + 1 == n_ ? 0 : i + 1;
      j = j == 0 ? n_ - 1 : j - 1;
    }
  }

  void swap_at(std::uint32_t i, std::uint32_t j) {
    const City a = tour_[i], b = tour_[j];
    tour_[i] = b;
    tour_[j] = a;
    pos_[b] = i;
    pos_[a] = j;
  }

  std::vector<City> tour_;
  std::vector<std::uint32_t> pos_;
  std::uint32_t n_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> journal_;
};

}  // namespace vornik::ils
