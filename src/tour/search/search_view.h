// What an operator of the tour search reads: the tour, the distances, each
// city's candidates with their distances, and the least gain that counts.
// A view of the search's own state, made for each city it examines; the
// operators change nothing through it.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "tour/array_tour.h"

// The operators are inlined into the search's loop over them, as one
// function, which the compiler declines on its own; called, they cost kicks
// (bench/tour_operators.md).
#if defined(__GNUC__)
#define VORNIK_TOUR_OPERATOR [[gnu::always_inline]] inline
#else
#define VORNIK_TOUR_OPERATOR inline
#endif

namespace vornik::tour {

// `Tour` is ArrayTour<Dist> or SegmentTour<Dist>.
template <class Dist, class Tour = ArrayTour<Dist>>
struct SearchView {
  const Tour& tour;
  Dist dist;
  // `k` candidates per city, stride `stride`; their distances stride `k`.
  const City* candidates;
  std::uint32_t stride;
  const double* candidate_distances;
  std::uint32_t k;
  // The least gain that counts, so rounding noise cannot make moves cycle.
  double epsilon;
  // Whether each list runs from the nearest city outwards: a scan then stops
  // at the first candidate too far to gain; other lists are read to their end.
  bool by_distance;

  double d(City a, City b) const { return dist(a, b); }
  const City* candidates_of(City c) const { return candidates + std::size_t{c} * stride; }
  // d(c, candidates_of(c)[r]) at index r.
  const double* distances_of(City c) const { return candidate_distances + std::size_t{c} * k; }
  // Whether a move's gain counts. A NaN never does, and neither does an
  // infinite gain: it comes from an infinite edge or from a sum that
  // overflowed, and measures no change of length the tour could add up
  // (taken, it can make moves cycle for ever).
  bool pays(double gain) const { return gain > epsilon && gain <= DBL_MAX; }
  // Whether a partial gain leaves no room for a move that pays; written so
  // that a NaN, from an infinite edge removed and another added, does too.
  bool spent(double g) const { return !(g > epsilon); }
};

inline bool same_edge(City a, City b, City c, City e) {
  return (a == c && b == e) || (a == e && b == c);
}

}  // namespace vornik::tour
