// The travelling salesman's kernels, over a distance table (tsp) or over
// points (tsp_coords): the tour length and the deltas of swaps and reversals.
#pragma once

#include <cstddef>

#include "problem/evaluation.h"
#include "problem/kernels/base.h"

namespace vornik::kernels {

// Where a tour reads its distances: a flat n x n table, or points whose
// distance is computed on each read.
struct TableDistance {
  const double* d;
  std::size_t n;
  VORNIK_HOT_INLINE double operator()(Pos p, Pos q) const { return d[p * n + q]; }
};

template <PointRule Rule>
struct PointDistance {
  static constexpr std::size_t kDim = point_dimension(Rule);
  const double* points;
  VORNIK_HOT_INLINE double operator()(Pos p, Pos q) const {
    return point_distance<Rule>(points + p * kDim, points + q * kDim);
  }
};

// With i < j < n, j - i == n - 1 holds exactly for the move (0, n-1).
// kCachedEdges: a scan's copy of the current tour's edges, edge[k] =
// dist(a[k], a[k+1]) (k = n-1: the closing edge), taken at its start. The
// edges a move removes are then read instead of computed: the same doubles.
template <class Distance, bool kCachedEdges = false>
struct TspTour {
  Distance distance;
  std::size_t n;  // also the state length
  bool symmetric;
  const double* edge = nullptr;

  VORNIK_HOT_INLINE double dist(Pos p, Pos q) const { return distance(p, q); }
  // The tour edge leaving position k, from city p to city q.
  VORNIK_HOT_INLINE double tour_edge(Pos k, Pos p, Pos q) const {
    if constexpr (kCachedEdges) {
      return edge[k];
    } else {
      (void)k;
      return dist(p, q);
    }
  }

  double eval(const Pos* a) const {
    double sum = 0.0;
    for (Pos k = 0; k + 1 < n; ++k) sum = sum + dist(a[k], a[k + 1]);
    return sum + dist(a[n - 1], a[0]);
  }

  // Four edges around the two positions. Only (0, n-1) can make the
  // predecessor or successor one of the moved cities.
  VORNIK_HOT_INLINE double swap_delta(const Pos* a, Pos i, Pos j) const {
    const Pos last = static_cast<Pos>(n - 1);
    if (j - i == last) [[unlikely]]
      return swap_wrap(distance, n, symmetric, a, j);
    const Pos ip = i != 0 ? i - 1 : last;
    const Pos ap = a[ip];
    const Pos an = a[j != last ? j + 1 : 0];
    const Pos ai = a[i], aj = a[j];
    if (j == i + 1) {
      const double before =
          0.0 + tour_edge(ip, ap, ai) + tour_edge(i, ai, aj) + tour_edge(j, aj, an);
      const double after = 0.0 + dist(ap, aj) + dist(aj, ai) + dist(ai, an);
      return after - before;
    }
    const Pos ai1 = a[i + 1], aj1 = a[j - 1];
    const double before = 0.0 + tour_edge(ip, ap, ai) + tour_edge(i, ai, ai1) +
                          tour_edge(j - 1, aj1, aj) + tour_edge(j, aj, an);
    const double after = 0.0 + dist(ap, aj) + dist(aj, ai1) + dist(aj1, ai) + dist(ai, an);
    return after - before;
  }

  // Move (0, n-1): predecessor and successor both lie on the closing edge.
  // Four edges then count that edge twice; with a symmetric table the two
  // copies cancel, otherwise the second copy is left out so that the result
  // is the true change of the tour. The fields come one by one so that hot
  // callers need not keep the struct in memory for this rare call.
  VORNIK_COLD static double swap_wrap(Distance distance, std::size_t n, bool symmetric,
                                      const Pos* a, Pos j) {
    const TspTour t{distance, n, symmetric};
    auto dist = [&t](Pos p, Pos q) { return t.dist(p, q); };
    const Pos ai = a[0], aj = a[j];
    double before, after;
    if (j == 1) {
      before = 0.0 + dist(aj, ai) + dist(ai, aj);
      after = 0.0 + dist(ai, aj) + dist(aj, ai);
    } else {
      const Pos a1 = a[1], aj1 = a[j - 1];
      before = 0.0 + dist(aj, ai) + dist(ai, a1) + dist(aj1, aj);
      after = 0.0 + dist(ai, aj) + dist(aj, a1) + dist(aj1, ai);
    }
    if (symmetric) {
      before = before + dist(aj, ai);
      after = after + dist(ai, aj);
    }
    return after - before;
  }

  // Two edges: with a symmetric table the reversed inside keeps its length.
  // For (0, n-1) the segment's outside neighbours are its own ends, which
  // the reversal swaps; selecting them keeps the path free of branches.
  VORNIK_HOT_INLINE double reverse_sym_delta(const Pos* a, Pos i, Pos j) const {
    const Pos last = static_cast<Pos>(n - 1);
    const Pos ai = a[i], aj = a[j];
    const Pos ip = i != 0 ? i - 1 : last;
    const Pos ap = a[ip];
    const Pos an = a[j != last ? j + 1 : 0];
    const bool whole = j - i == last;
    const Pos bp = whole ? ai : ap;
    const Pos bn = whole ? aj : an;
    const double before = 0.0 + tour_edge(ip, ap, ai) + tour_edge(j, aj, an);
    const double after = 0.0 + dist(bp, aj) + dist(ai, bn);
    return after - before;
  }

  // Segment path: every edge inside the segment changes direction. For
  // (0, n-1) the closing edge is counted once, which makes the result the
  // true change of the whole reversed tour.
  VORNIK_HOT_INLINE double reverse_asym_delta(const Pos* a, Pos i, Pos j) const {
    double inside_before = 0.0, inside_after = 0.0;
    for (Pos k = 0; k < j - i; ++k) {
      inside_before = inside_before + dist(a[i + k], a[i + k + 1]);
      inside_after = inside_after + dist(a[j - k], a[j - k - 1]);
    }
    const Pos last = static_cast<Pos>(n - 1);
    const Pos ai = a[i], aj = a[j];
    if (j - i == last) [[unlikely]]
      return (inside_after + dist(ai, aj)) - (inside_before + dist(aj, ai));
    const Pos ap = a[i != 0 ? i - 1 : last];
    const Pos an = a[j != last ? j + 1 : 0];
    const double before = inside_before + dist(ap, ai) + dist(aj, an);
    const double after = inside_after + dist(ap, aj) + dist(ai, an);
    return after - before;
  }
};

using Tsp = TspTour<TableDistance>;

inline Tsp tsp_of(const Evaluation& e) {
  const DistanceTableView v = e.distance_table();
  return Tsp{{v.distance, v.n}, v.n, v.symmetric};
}

// The tour over the evaluation's points; their distances are symmetric.
template <PointRule Rule>
inline TspTour<PointDistance<Rule>> tsp_coords_of(const Evaluation& e) {
  return {{e.points().points.data()}, e.size(), true};
}

}  // namespace vornik::kernels
