// Sequential 3-opt from edge (t1, t2), t2 the neighbour of t1 in direction
// `forward`: add (t2, t3) for a candidate t3, remove (t3, t4) for either
// neighbour t4, add (t4, t5) for a candidate t5, remove (t5, t6) for either
// neighbour t6 and close with (t6, t1). Every partial gain must stay
// positive; the first closing that shortens the tour and leaves one cycle
// gives the move. A choice of t3..t6 that does not close goes one level
// deeper at once (four_opt_close) when t3 and t5 are within the 4-opt
// breadths, which costs only that level rather than a second walk through
// the first two; a 4-opt move found there is the move.
#pragma once

#include <cstdint>

#include "tour/search/four_opt.h"
#include "tour/search/search_view.h"
#include "tour/search/tour_move.h"
#include "tour/sequential_reconnect.h"

namespace vornik::tour {

// Candidates tried at each level (at most k): t3 and t5 for 3-opt; t3, t5
// and t7 for 4-opt (zero: no 4-opt).
struct ThreeOptBreadth {
  std::uint32_t third, fifth;
  std::uint32_t deep_third, deep_fifth, deep_seventh;
};

template <class Dist, class Tour>
VORNIK_TOUR_OPERATOR TourMove three_opt(const SearchView<Dist, Tour>& v, City t1, bool forward,
                                        const ThreeOptBreadth& b) {
  const Tour& tour = v.tour;
  const City t2 = tour.step(t1, forward);
  const double g0 = tour.step_length(t1, forward);
  const City t2_other = tour.step(t2, forward);
  const City t1_other = tour.step(t1, !forward);
  const City* list2 = v.candidates_of(t2);
  const double* dist2 = v.distances_of(t2);
  TourMove move;
  for (std::uint32_t r = 0; r < b.third; ++r) {
    const City t3 = list2[r];
    const double g1 = g0 - dist2[r];
    if (v.spent(g1)) {
      if (v.by_distance) break;
      continue;
    }
    if (t3 == t1 || t3 == t2_other) continue;
    for (bool side : {true, false}) {
      const City t4 = tour.step(t3, side);
      if (t4 == t2) continue;
      const double g1_open = g1 + tour.step_length(t3, side);
      const City t4_other = tour.step(t4, side);
      const City* list4 = v.candidates_of(t4);
      const double* dist4 = v.distances_of(t4);
      for (std::uint32_t q = 0; q < b.fifth; ++q) {
        const City t5 = list4[q];
        const double g2 = g1_open - dist4[q];
        if (v.spent(g2)) {
          if (v.by_distance) break;
          continue;
        }
        if (t5 == t3 || t5 == t4_other || t5 == t1) continue;
        for (bool side5 : {true, false}) {
          const City t6 = tour.step(t5, side5);
          if (t6 == t1 || same_edge(t5, t6, t1, t2) || same_edge(t5, t6, t3, t4)) continue;
          const double g2_open = g2 + tour.step_length(t5, side5);
          const double gain = g2_open - v.d(t6, t1);
          if (t6 != t1_other && v.pays(gain)) {
            const City ends[6] = {t1, t2, t3, t4, t5, t6};
            move.start(gain);
            if (sequential_exchanges<3>(tour, ends, [&](City a, City c, City e, City f) {
                  move.add_exchange(a, c, e, f);
                })) {
              for (City x : ends) move.add_end(x);
              return move;
            }
          }
          if (r < b.deep_third && q < b.deep_fifth) {
            if (TourMove deeper =
                    four_opt_close(v, t1, t2, t3, t4, t5, t6, g2_open, b.deep_seventh))
              return deeper;
          }
        }
      }
    }
  }
  return move;
}

}  // namespace vornik::tour
