// Or-opt from a city: the segment of `len` cities (one to three) that starts
// at a and runs away from p, a's neighbour in direction `forward`, moves to
// sit between a candidate c of a and either neighbour v of c, with a next to
// c, in whichever orientation that gives. The first placement that shortens
// the tour gives the move, made by two or three reversals.
#pragma once

#include <cstdint>

#include "tour/search/search_view.h"
#include "tour/search/tour_move.h"

namespace vornik::tour {

template <class Dist, class Tour>
VORNIK_TOUR_OPERATOR TourMove or_opt(const SearchView<Dist, Tour>& v, City a, bool forward,
                                     std::uint32_t len) {
  const Tour& tour = v.tour;
  TourMove move;
  const std::uint32_t n = tour.size();
  if (n < len + 4) return move;
  const City p = tour.step(a, forward);
  City seg[3] = {a, a, a};
  for (std::uint32_t l = 1; l < len; ++l) seg[l] = tour.step(seg[l - 1], !forward);
  const City last = seg[len - 1];
  const City nx = tour.step(last, !forward);
  const double d_pa = tour.step_length(a, forward);
  const double removal = d_pa + tour.step_length(last, !forward) - v.d(p, nx);
  if (v.spent(removal)) return move;
  auto outside = [&](City x) { return x != seg[0] && x != seg[1] && x != seg[2] && x != p; };
  const City* list = v.candidates_of(a);
  const double* dist = v.distances_of(a);
  for (std::uint32_t r = 0; r < v.k; ++r) {
    const City c = list[r];
    const double d_ac = dist[r];
    if (v.spent(d_pa - d_ac)) {
      if (v.by_distance) break;
      continue;
    }
    if (!outside(c)) continue;
    for (bool side : {true, false}) {
      const City w = tour.step(c, side);
      if (!outside(w)) continue;
      const double gain = removal + tour.step_length(c, side) - d_ac - v.d(last, w);
      if (v.pays(gain)) {
        move.start(gain);
        // The tour runs p, a..last, nx in direction !forward; the target edge
        // ordered as (u, x) with x after u in that direction.
        const bool c_leads = tour.step(c, !forward) == w;
        const City u = c_leads ? c : w;
        const City x = c_leads ? w : c;
        move.add_exchange(p, a, u, x);                               // p u .. nx last .. a x
        if (u != nx) move.add_exchange(p, u, nx, last);              // p nx .. u last .. a x
        if (c_leads && a != last) move.add_exchange(u, last, a, x);  // u a .. last x
        for (City y : {p, a, last, nx, c, w}) move.add_end(y);
        return move;
      }
    }
  }
  return move;
}

}  // namespace vornik::tour
