// The last level of a sequential 4-opt move, reached from a 3-opt choice that
// does not close: (t1, t2), (t3, t4), (t5, t6) removed and (t2, t3), (t4, t5)
// added with gain `g2_open` so far; add (t6, t7) for one of the first
// `breadth` candidates t7 of t6, remove (t7, t8) for either neighbour t8 and
// close with (t8, t1). The first closing that shortens the tour and leaves
// one cycle gives the move.
#pragma once

#include <cstdint>

#include "tour/search/search_view.h"
#include "tour/search/tour_move.h"
#include "tour/sequential_reconnect.h"

namespace vornik::tour {

template <class Dist, class Tour>
VORNIK_TOUR_OPERATOR TourMove four_opt_close(const SearchView<Dist, Tour>& v, City t1, City t2,
                                             City t3, City t4, City t5, City t6, double g2_open,
                                             std::uint32_t breadth) {
  const Tour& tour = v.tour;
  TourMove move;
  if (t6 == t1) return move;
  const City* list6 = v.candidates_of(t6);
  const double* dist6 = v.distances_of(t6);
  for (std::uint32_t w = 0; w < breadth; ++w) {
    const City t7 = list6[w];
    const double g3 = g2_open - dist6[w];
    if (v.spent(g3)) {
      if (v.by_distance) break;
      continue;
    }
    if (t7 == t5 || t7 == t1) continue;
    for (bool side7 : {true, false}) {
      const City t8 = tour.step(t7, side7);
      if (t8 == t1 || same_edge(t7, t8, t1, t2) || same_edge(t7, t8, t3, t4) ||
          same_edge(t7, t8, t5, t6))
        continue;
      const double gain = g3 + tour.step_length(t7, side7) - v.d(t8, t1);
      if (!v.pays(gain)) continue;
      const City ends[8] = {t1, t2, t3, t4, t5, t6, t7, t8};
      move.start(gain);
      if (!sequential_exchanges<4>(
              tour, ends, [&](City a, City b, City c, City d) { move.add_exchange(a, b, c, d); }))
        continue;
      for (City x : ends) move.add_end(x);
      return move;
    }
  }
  return move;
}

}  // namespace vornik::tour
