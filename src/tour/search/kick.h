// The kick of the tour search: a double bridge local to one city. The three
// segments B, C, D that follow city a come back in the order D C B, each
// kept in its direction. Two of the four changed edges form one alternating
// cycle and two another, so no sequential move undoes it.
#pragma once

#include <cstdint>
#include <utility>

#include "problem/rng.h"
#include "tour/search/search_view.h"
#include "tour/search/tour_move.h"

namespace vornik::tour {

struct Kick {
  // The change of length (after minus before); the move's gain is its negative.
  double cost = 0.0;
  // The four edges it removes.
  std::pair<City, City> removed[4] = {};
  TourMove move;
};

// The city a kick starts at: the one of `draws` random cities (at least one)
// whose edge to its successor is the longest beyond `shortest[c]`, its
// shortest candidate edge. Such an edge marks where the tour most likely has
// room to improve.
template <class Dist, class Tour>
City kick_start(const SearchView<Dist, Tour>& v, Xoshiro128pp& random, std::uint32_t draws,
                const double* shortest) {
  const Tour& tour = v.tour;
  const std::uint32_t n = tour.size();
  City a = tour.at(random.below(n));
  if (draws > 1) {
    auto excess_of = [&](City c) { return tour.step_length(c, true) - shortest[c]; };
    double excess = excess_of(a);
    for (std::uint32_t draw = 1; draw < draws; ++draw) {
      const City other = tour.at(random.below(n));
      const double other_excess = excess_of(other);
      if (other_excess > excess) {
        a = other;
        excess = other_excess;
      }
    }
  }
  return a;
}

// The double bridge after city a with segments of len_b, len_c and len_d
// cities (each at least 1); needs n >= len_b + len_c + len_d + 2.
template <class Dist, class Tour>
Kick double_bridge(const SearchView<Dist, Tour>& v, City a, std::uint32_t len_b,
                   std::uint32_t len_c, std::uint32_t len_d) {
  const Tour& tour = v.tour;
  // The city `offset` steps after a: read off the array, else walked (the
  // segments' at() is no position).
  auto at = [&, p = tour.pos(a)](std::uint32_t offset) {
    if constexpr (requires { requires Tour::kPositional; }) {
      const std::uint32_t n = tour.size(), q = p + offset;
      return tour.at(q >= n ? q - n : q);
    } else {
      City c = a;
      for (; offset > 0; --offset) c = tour.next(c);
      return c;
    }
  };
  const City b1 = at(1), b2 = at(len_b);
  const City c1 = at(len_b + 1), c2 = at(len_b + len_c);
  const City d1 = at(len_b + len_c + 1), d2 = at(len_b + len_c + len_d);
  const City e = at(len_b + len_c + len_d + 1);
  auto d = [&](City x, City y) { return v.d(x, y); };
  const double before = d(a, b1) + d(b2, c1) + d(c2, d1) + d(d2, e);
  const double after = d(a, d1) + d(d2, c1) + d(c2, b1) + d(b2, e);
  Kick kick;
  kick.cost = after - before;
  kick.removed[0] = {a, b1};
  kick.removed[1] = {b2, c1};
  kick.removed[2] = {c2, d1};
  kick.removed[3] = {d2, e};
  TourMove& m = kick.move;
  m.start(-kick.cost);
  m.add_exchange(a, b1, d2, e);                   // a D' C' B' e
  if (len_d > 1) m.add_exchange(a, d2, d1, c2);   // a D C' B' e
  if (len_c > 1) m.add_exchange(d2, c2, c1, b2);  // a D C B' e
  if (len_b > 1) m.add_exchange(c2, b2, b1, e);   // a D C B e
  for (City x : {a, b1, b2, c1, c2, d1, d2, e}) m.add_end(x);
  return kick;
}

}  // namespace vornik::tour
