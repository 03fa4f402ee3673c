// A scan of every swap or every reversal of a tour over points, sharing the
// distances between rows. A distance over points costs a square root (or
// worse), against one read of a table. Within row i of the enumeration
// (moves (i, j), j = i+1 .. n-1) the cities at i-1, i and i+1 stay fixed, so
// the distances a move adds are rows of distances from those fixed cities to
// every later city; row i+1 fixes the next cities, and half of its rows are
// row i's. Each row of moves then computes two distances per move instead of
// four (swap), or one instead of two (reversal).
//
// Every distance is computed with the same arguments in the same order as the
// single-move formula of TspTour, so the deltas are the same doubles. Moves
// that the rows do not cover (neighbours, and the move (0, n-1), whose outer
// cities are its own ends) go through that formula. Rows are shared only when
// row i follows row i-1; any other order computes a row afresh.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "problem/kernels/tsp.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornik::kernels {

template <PointRule Rule, bool Reverse>
class PointsRowRater {
 public:
  using Tour = TspTour<PointDistance<Rule>, true>;

  // A scan of state `a`; `scratch` becomes the tour's edges and the rows.
  PointsRowRater(const TspTour<PointDistance<Rule>>& tour, const Pos* a,
                 std::vector<double>& scratch)
      : t_{tour.distance, tour.n, true, nullptr}, a_(a), n_(static_cast<Pos>(tour.n)) {
    const std::size_t width = std::size_t{n_} + 1;
    scratch.resize(n_ + 4 * width);
    double* edges = scratch.data();
    for (Pos k = 0; k + 1 < n_; ++k) edges[k] = tour.dist(a[k], a[k + 1]);
    if (n_ > 0) edges[n_ - 1] = tour.dist(a[n_ - 1], a[0]);
    t_.edge = edges;
    for (std::size_t r = 0; r < 4; ++r) row_[r] = edges + n_ + r * width;
  }

  VORNIK_HOT_INLINE double operator()(Pos i, Pos j) {
    if (j - i == n_ - 1) [[unlikely]]
      return direct(i, j);
    if constexpr (!Reverse) {
      if (j == i + 1) return direct(i, j);
    }
    if (i != at_) [[unlikely]]
      enter_row(i);
    if constexpr (Reverse) {
      // dist(a[i-1], a[j]) + dist(a[i], a[j+1]) against the two edges out.
      const double before = 0.0 + t_.edge[i != 0 ? i - 1 : n_ - 1] + t_.edge[j];
      const double after = 0.0 + from_prev()[j] + from_here()[j + 1];
      return after - before;
    } else {
      const double before =
          0.0 + t_.edge[i != 0 ? i - 1 : n_ - 1] + t_.edge[i] + t_.edge[j - 1] + t_.edge[j];
      const double after =
          0.0 + from_prev()[j] + to_next()[j] + to_here()[j - 1] + from_here()[j + 1];
      return after - before;
    }
  }

 private:
  VORNIK_HOT_INLINE double dist(Pos p, Pos q) const { return t_.dist(p, q); }
  // The city at position k, position n standing for 0 (the tour closes).
  VORNIK_HOT_INLINE Pos city(Pos k) const { return a_[k != n_ ? k : 0]; }

  VORNIK_COLD double direct(Pos i, Pos j) const {
    return Reverse ? t_.reverse_sym_delta(a_, i, j) : t_.swap_delta(a_, i, j);
  }

  // Row buffers, by what they hold at row i (index k: the city at k).
  double* from_prev() { return row_[0]; }  // dist(a[i-1], a[k]),  k = i+1 .. n-1
  double* from_here() { return row_[1]; }  // dist(a[i], a[k]),    k = i+2 .. n
  double* to_here() { return row_[2]; }    // dist(a[k], a[i]),    k = i+1 .. n-2
  double* to_next() { return row_[3]; }    // dist(a[k], a[i+1]),  k = i+2 .. n-1

  // Makes the rows hold row i's distances: row i-1's from_here and to_next
  // are row i's from_prev and to_here, over the positions row i reads.
  VORNIK_COLD void enter_row(Pos i) {
    const Pos prev = a_[i != 0 ? i - 1 : n_ - 1];
    const Pos here = a_[i];
    if (at_ != kNone && i == at_ + 1) {
      std::swap(row_[0], row_[1]);
      if constexpr (!Reverse) std::swap(row_[2], row_[3]);
    } else {
      fill_row<true>(prev, i + 1, n_ - 1, from_prev());
      if constexpr (!Reverse) fill_row<false>(here, i + 1, n_ - 2, to_here());
    }
    fill_row<true>(here, i + 2, n_, from_here());
    if constexpr (!Reverse) fill_row<false>(a_[i + 1], i + 2, n_ - 1, to_next());
    at_ = i;
  }

  // out[k] = dist(c, city(k)) (`From`) or dist(city(k), c), k = lo .. hi.
  template <bool From>
  void fill_row(Pos c, Pos lo, Pos hi, double* out) const {
    if (lo > hi) return;
    Pos k = lo;
#if defined(__SSE2__)
    if constexpr (Rule == PointRule::Euclidean) {
      // Two square roots per instruction. (a - b)^2 is (b - a)^2 exactly, and
      // the two squares add the same in either order, so either direction
      // gives the scalar rule's double.
      const double* points = t_.distance.points;
      const __m128d at = _mm_loadu_pd(points + 2 * std::size_t{c});
      for (; k + 1 <= hi && k + 1 < n_; k += 2) {
        const __m128d d0 = _mm_sub_pd(at, _mm_loadu_pd(points + 2 * std::size_t{a_[k]}));
        const __m128d d1 = _mm_sub_pd(at, _mm_loadu_pd(points + 2 * std::size_t{a_[k + 1]}));
        const __m128d s0 = _mm_mul_pd(d0, d0), s1 = _mm_mul_pd(d1, d1);
        const __m128d sum = _mm_add_pd(_mm_unpackhi_pd(s0, s1), _mm_unpacklo_pd(s0, s1));
        _mm_storeu_pd(out + k, _mm_sqrt_pd(sum));
      }
    }
#endif
    for (; k <= hi; ++k) out[k] = From ? dist(c, city(k)) : dist(city(k), c);
  }

  static constexpr Pos kNone = static_cast<Pos>(-1);

  Tour t_;
  const Pos* a_;
  Pos n_;
  Pos at_ = kNone;
  double* row_[4];
};

}  // namespace vornik::kernels
