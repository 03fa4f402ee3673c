// 2-opt from a city: remove (a, b) and (c, e), add (a, c) and (b, e), with b
// and e the neighbours of a and c in the same direction and c a candidate of
// a. The first candidate that shortens the tour gives the move.
#pragma once

#include <cstdint>

#include "tour/search/search_view.h"
#include "tour/search/tour_move.h"

namespace vornik::tour {

template <class Dist, class Tour>
VORNIK_TOUR_OPERATOR TourMove two_opt(const SearchView<Dist, Tour>& v, City a, bool forward) {
  const Tour& tour = v.tour;
  const City b = tour.step(a, forward);
  const double d_ab = tour.step_length(a, forward);
  const City* list = v.candidates_of(a);
  const double* dist = v.distances_of(a);
  TourMove move;
  for (std::uint32_t r = 0; r < v.k; ++r) {
    const City c = list[r];
    const double g1 = d_ab - dist[r];
    if (v.spent(g1)) {
      if (v.by_distance) break;
      continue;
    }
    const City e = tour.step(c, forward);
    if (c == b || e == a) continue;
    const double gain = g1 + tour.step_length(c, forward) - v.d(b, e);
    if (v.pays(gain)) {
      move.start(gain);
      move.add_exchange(a, b, c, e);
      for (City x : {a, b, c, e}) move.add_end(x);
      return move;
    }
  }
  return move;
}

}  // namespace vornik::tour
