// A cyclic tour held as a ring of segments, each a slice of one store of
// cities read forwards or backwards, for large tours: a reversal there costs
// O(sqrt n) where the array's costs O(n). The path reversed is cut out at
// its ends (splitting at most two segments, O(sqrt n) cities relabelled),
// and the run of whole segments between is turned round in the ring (O(number
// of segments)). Splits only add segments; after about as many again as
// there were, the store is laid out afresh in tour order, O(n), so that
// costs O(sqrt n) per reversal too. A path (or its complement) of at most
// a segment's length is reversed city by city instead, the cities swapping
// slots across whatever segments hold them. next/prev stay O(1), with one
// more read than the array's (bench/scale/results.md).
//
// It answers what the searches ask of ArrayTour (see array_tour.h), with two
// differences: pos(c) is a key that grows along the forward direction from
// an arbitrary first city (the array's position), and at(i) is the city in
// slot i of the store, a way to draw a random city, not a position along
// the tour. Edge lengths are read afresh.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tour/array_tour.h"

namespace vornik::tour {

template <class Dist>
class SegmentTour {
 public:
  // How many segments a path may touch for reverse_short to count its
  // cities.
  static constexpr std::uint32_t kShortSpan = 3;

  explicit SegmentTour(Dist dist) : dist_(dist) {}

  // `order` must be a permutation of 0..n-1.
  void assign(const std::vector<City>& order) {
    n_ = static_cast<std::uint32_t>(order.size());
    store_ = order;
    where_.assign(n_, {});
    lay_out();
    journal_.clear();
  }

  std::uint32_t size() const { return n_; }
  // The tour read forwards from the head of the first segment.
  const std::vector<City>& order() const {
    order_.clear();
    order_.reserve(n_);
    for (std::uint32_t r = 0; r < ring_.size(); ++r) {
      const Segment& s = segments_[ring_[r]];
      if (s.reversed) {
        for (std::uint32_t i = s.end; i-- > s.begin;) order_.push_back(store_[i]);
      } else {
        order_.insert(order_.end(), store_.begin() + s.begin, store_.begin() + s.end);
      }
    }
    return order_;
  }
  City at(std::uint32_t slot) const { return store_[slot]; }
  // Grows along the forward direction, from the head of the first segment.
  std::uint64_t pos(City c) const {
    const Where w = where_[c];
    const Segment& s = segments_[w.segment];
    const std::uint32_t offset = s.reversed ? s.end - 1 - w.slot : w.slot - s.begin;
    return (std::uint64_t{s.rank} << 32) | offset;
  }

  VORNIK_TOUR_READ City next(City c) const {
    const Where w = where_[c];
    const Segment& s = segments_[w.segment];
    if (!s.reversed) {
      if (w.slot + 1 < s.end) return store_[w.slot + 1];
    } else if (w.slot > s.begin) {
      return store_[w.slot - 1];
    }
    return head(ring_[s.rank + 1 == ring_.size() ? 0 : s.rank + 1]);
  }
  VORNIK_TOUR_READ City prev(City c) const {
    const Where w = where_[c];
    const Segment& s = segments_[w.segment];
    if (!s.reversed) {
      if (w.slot > s.begin) return store_[w.slot - 1];
    } else if (w.slot + 1 < s.end) {
      return store_[w.slot + 1];
    }
    return tail(ring_[s.rank == 0 ? ring_.size() - 1 : s.rank - 1]);
  }
  VORNIK_TOUR_READ City step(City c, bool forward) const { return forward ? next(c) : prev(c); }
  VORNIK_TOUR_READ double step_length(City c, bool forward) const {
    return dist_(c, step(c, forward));
  }
  // Whether b lies on the path that runs forward from a to c (ends included).
  bool between(City a, City b, City c) const {
    const std::uint64_t pa = pos(a), pb = pos(b), pc = pos(c);
    return pa <= pc ? pa <= pb && pb <= pc : pb >= pa || pb <= pc;
  }

  // As ArrayTour::exchange.
  void exchange(City a, City b, City c, City d) {
    if (next(a) == b) {
      reverse_path(b, c);
    } else {
      reverse_path(a, d);
    }
  }

  // Reverses the path that runs forward from `from` to `to` (or, when that
  // touches fewer segments, its complement: the same cyclic tour).
  void reverse_path(City from, City to) {
    // One city, or the whole tour: the same cyclic tour.
    if (from == to || next(to) == from) return;
    journal_.push_back({prev(from), from, to, next(to)});
    reverse(from, to);
  }

  std::size_t mark() const { return journal_.size(); }
  // Undoes the reversals recorded after `mark`, newest first: each took out
  // edges (a, from) and (to, b) and put in (a, to) and (from, b).
  void rollback_to(std::size_t mark) {
    while (journal_.size() > mark) {
      const Undo u = journal_.back();
      journal_.pop_back();
      if (next(u.a) == u.to) {
        reverse(u.to, u.from);
      } else {
        reverse(u.a, u.b);
      }
    }
  }
  void commit() { journal_.clear(); }
  void rollback() { rollback_to(0); }

 private:
  struct Where {
    std::uint32_t slot = 0, segment = 0;
  };
  // Store slots [begin, end), read backwards when reversed; `rank` is its
  // place in the ring.
  struct Segment {
    std::uint32_t begin = 0, end = 0, rank = 0;
    bool reversed = false;
  };
  struct Undo {
    City a, from, to, b;
  };

  City head(std::uint32_t s) const {
    const Segment& g = segments_[s];
    return g.reversed ? store_[g.end - 1] : store_[g.begin];
  }
  City tail(std::uint32_t s) const {
    const Segment& g = segments_[s];
    return g.reversed ? store_[g.begin] : store_[g.end - 1];
  }

  // Cuts the store, in tour order, into segments of about sqrt(n) cities.
  void lay_out() {
    const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(n_)));
    const std::uint32_t length = std::max<std::uint32_t>(4, side);
    segments_.clear();
    ring_.clear();
    for (std::uint32_t begin = 0; begin < n_; begin += length) {
      const auto id = static_cast<std::uint32_t>(segments_.size());
      segments_.push_back({begin, std::min(n_, begin + length), id, false});
      ring_.push_back(id);
      for (std::uint32_t i = begin; i < segments_.back().end; ++i) where_[store_[i]] = {i, id};
    }
    short_path_ = length;
    // Each reversal splits at most two segments.
    most_segments_ = 2 * static_cast<std::uint32_t>(segments_.size()) + 8;
  }

  void reverse(City from, City to) {
    if (from == to) return;
    const Where wf = where_[from], wt = where_[to];
    if (wf.segment == wt.segment) {
      const Segment& s = segments_[wf.segment];
      // The path inside one segment: turned round in the store.
      if (s.reversed ? wt.slot <= wf.slot : wf.slot <= wt.slot) {
        std::uint32_t i = std::min(wf.slot, wt.slot), j = std::max(wf.slot, wt.slot);
        for (; i < j; ++i, --j) {
          std::swap(store_[i], store_[j]);
          where_[store_[i]].slot = i;
          where_[store_[j]].slot = j;
        }
        return;
      }
    }
    if (reverse_short(from, to)) return;
    split_before(from);
    split_before(next(to));
    const auto m = static_cast<std::uint32_t>(ring_.size());
    std::uint32_t first = segments_[where_[from].segment].rank;
    const std::uint32_t last = segments_[where_[to].segment].rank;
    std::uint32_t count = (last + m - first) % m + 1;
    if (2 * count > m) {
      first = last + 1 == m ? 0 : last + 1;
      count = m - count;
    }
    turn_round(first, count);
    if (ring_.size() > most_segments_) {
      store_ = order();
      lay_out();
    }
  }

  // Cities on the path forward from `from` to `to`, when it spans at most
  // kShortSpan segments; else 0.
  std::uint32_t short_length(City from, City to) const {
    const Where wf = where_[from], wt = where_[to];
    const Segment& f = segments_[wf.segment];
    const Segment& t = segments_[wt.segment];
    const auto m = static_cast<std::uint32_t>(ring_.size());
    const std::uint32_t apart = (t.rank + m - f.rank) % m;
    const std::uint32_t off_from = f.reversed ? f.end - 1 - wf.slot : wf.slot - f.begin;
    const std::uint32_t off_to = t.reversed ? t.end - 1 - wt.slot : wt.slot - t.begin;
    // In one segment the path runs forward from `from` only when `to` lies
    // after it; else it wraps round the whole tour.
    if (apart == 0) return off_from <= off_to ? off_to - off_from + 1 : 0;
    if (apart > kShortSpan) return 0;
    std::uint32_t length = (f.end - f.begin - off_from) + off_to + 1;
    for (std::uint32_t k = 1; k < apart; ++k) {
      const Segment& s = segments_[ring_[(f.rank + k) % m]];
      length += s.end - s.begin;
    }
    return length;
  }

  // Reverses a short path, or the complement when that is short, city by
  // city: each pair of cities from the two ends swaps slots, whatever
  // segments they are in, so no segment is split. False when both are
  // long.
  bool reverse_short(City from, City to) {
    std::uint32_t length = short_length(from, to);
    if (length == 0 || length > short_path_) {
      const City after = next(to), before = prev(from);
      length = short_length(after, before);
      if (length == 0 || length > short_path_) return false;
      from = after;
      to = before;
    }
    for (std::uint32_t k = length / 2; k > 0; --k) {
      const City after_from = next(from), before_to = prev(to);
      const Where wf = where_[from], wt = where_[to];
      store_[wf.slot] = to;
      store_[wt.slot] = from;
      where_[from] = wt;
      where_[to] = wf;
      from = after_from;
      to = before_to;
    }
    return true;
  }

  // Makes c the head of its segment: the part of the segment before c in
  // tour order, or the part from c on, whichever is shorter, becomes a
  // segment of its own.
  void split_before(City c) {
    const Where w = where_[c];
    Segment& s = segments_[w.segment];
    if (w.slot == (s.reversed ? s.end - 1 : s.begin)) return;
    // Store slots [s.begin, cut) and [cut, s.end): read forwards, c opens
    // the upper part; read backwards, c opens the lower one.
    const std::uint32_t cut = s.reversed ? w.slot + 1 : w.slot;
    const bool lower_smaller = cut - s.begin <= s.end - cut;
    const auto id = static_cast<std::uint32_t>(segments_.size());
    Segment part{lower_smaller ? s.begin : cut, lower_smaller ? cut : s.end, 0, s.reversed};
    if (lower_smaller) {
      s.begin = cut;
    } else {
      s.end = cut;
    }
    // Read forwards the lower slots come first in the tour; backwards, last.
    const bool part_first = lower_smaller != s.reversed;
    const std::uint32_t rank = part_first ? s.rank : s.rank + 1;
    for (std::uint32_t i = part.begin; i < part.end; ++i) where_[store_[i]].segment = id;
    segments_.push_back(part);
    ring_.insert(ring_.begin() + rank, id);
    for (std::uint32_t r = rank; r < ring_.size(); ++r) segments_[ring_[r]].rank = r;
  }

  // Reverses the order of `count` segments of the ring from rank `first`
  // (wrapping), and the direction of each.
  void turn_round(std::uint32_t first, std::uint32_t count) {
    const auto m = static_cast<std::uint32_t>(ring_.size());
    std::uint32_t i = first, j = (first + count + m - 1) % m;
    for (std::uint32_t k = count / 2; k > 0; --k) {
      std::swap(ring_[i], ring_[j]);
      i = i + 1 == m ? 0 : i + 1;
      j = j == 0 ? m - 1 : j - 1;
    }
    for (std::uint32_t k = 0, r = first; k < count; ++k, r = r + 1 == m ? 0 : r + 1) {
      Segment& s = segments_[ring_[r]];
      s.rank = r;
      s.reversed = !s.reversed;
    }
  }

  Dist dist_;
  std::uint32_t n_ = 0;
  std::vector<City> store_;
  std::vector<Where> where_;
  std::vector<Segment> segments_;
  std::vector<std::uint32_t> ring_;
  std::uint32_t most_segments_ = 0;
  // Paths of at most this many cities (a segment's length when laid out)
  // are reversed city by city: about as costly as the splits they spare,
  // and they add no segments, so the store is laid out afresh less often.
  // At 10^6 cities that makes the first descent 1.7 times as fast
  // (bench/scale/results.md).
  std::uint32_t short_path_ = 0;
  std::vector<Undo> journal_;
  mutable std::vector<City> order_;
};

}  // namespace vornik::tour
