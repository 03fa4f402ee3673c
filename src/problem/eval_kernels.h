// Objective values and deltas for a state that is a permutation of 0..n-1,
// on flat n x n tables, without bounds checks, for moves with i < j < n.
// The moved state is read through the move instead of being built, so every
// table entry, every term and every rounding is the one that applying the
// move, reading the changed state and undoing the move would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "problem/evaluation.h"

// The tsp formulas cost a handful of reads; a call per move would cost as
// much again, so they are always inlined into the scans and delta_eval.
#if defined(__GNUC__)
#define VORNIK_HOT_INLINE [[gnu::always_inline]] inline
#define VORNIK_COLD [[gnu::noinline, gnu::cold]]
#define VORNIK_INLINE_LAMBDA __attribute__((always_inline))
#else
#define VORNIK_HOT_INLINE inline
#define VORNIK_COLD
#define VORNIK_INLINE_LAMBDA
#endif

namespace vornik::kernels {

using Pos = std::uint32_t;

// ---- bin packing -----------------------------------------------------------

// bin_packing's running packing: the bins opened so far and the sum of the
// squared fill ratios of the closed ones.
struct PackAcc {
  double bins = 0.0;
  double squares = 0.0;
};

// What the bin kinds accumulate while packing: a count or a sum of gaps, or
// bin_packing's pair.
template <EvalKind K>
using BinsAcc = std::conditional_t<K == EvalKind::BinPacking, PackAcc, double>;

// bin_packing: a bin holding more than the capacity (an item heavier than it)
// counts as full, so that the fitness never reaches a whole bin.
inline double fill_ratio_squared(double fill, double cap) {
  const double r = fill < cap ? fill / cap : 1.0;
  return r * r;
}

// bin_packing's value: the bins minus half of Falkenauer's fitness (the mean
// squared fill ratio), which lies in (0, 1]: fewer bins always wins, and
// among equal counts the packing with fuller bins does.
inline constexpr double kFitnessWeight = 0.5;
inline double packing_value(double bins, double squares) {
  return bins == 0.0 ? 0.0 : bins - kFitnessWeight * (squares / bins);
}

// One item of next-fit packing: `acc` counts bins or sums gaps, `fill` is the
// open bin's load. The older kinds start with an open empty bin; bin_packing
// opens its first bin with its first item.
template <EvalKind K>
VORNIK_HOT_INLINE void bins_step(BinsAcc<K>& acc, double& fill, double w, double cap) {
  if constexpr (K == EvalKind::BinPacking) {
    const double next = fill + w;
    if (acc.bins == 0.0) {
      acc.bins = 1.0;
      fill = w;
    } else if (next > cap) {
      acc.bins = acc.bins + 1.0;
      acc.squares = acc.squares + fill_ratio_squared(fill, cap);
      fill = w;
    } else {
      fill = next;
    }
  } else if constexpr (K == EvalKind::EmptyBins) {
    fill = fill + w;
    if (fill > cap) {
      acc = acc + 1.0;
      fill = w;
    }
  } else {
    const double gap = cap - fill;
    fill = fill + w;
    if (fill > cap) {
      if constexpr (K == EvalKind::EmptySpace) {
        acc = acc + gap;
      } else {
        acc = acc + gap * gap;
      }
      fill = w;
    }
  }
}

template <EvalKind K>
inline double bins_finish(BinsAcc<K> acc, double fill, double cap) {
  if constexpr (K == EvalKind::BinPacking) {
    if (acc.bins == 0.0) return 0.0;
    return packing_value(acc.bins, acc.squares + fill_ratio_squared(fill, cap));
  } else if constexpr (K == EvalKind::EmptyBins) {
    (void)fill;
    (void)cap;
    return acc;
  } else if constexpr (K == EvalKind::EmptySpace) {
    return acc + (cap - fill);
  } else {
    return acc + (cap - fill) * (cap - fill);
  }
}

template <EvalKind K>
inline double bins_eval(const double* w, double cap, const Pos* a, Pos n) {
  BinsAcc<K> acc{};
  double fill = 0.0;
  for (Pos k = 0; k < n; ++k) bins_step<K>(acc, fill, w[a[k]], cap);
  return bins_finish<K>(acc, fill, cap);
}

// Packs positions i..j of the moved state, starting from (acc, fill).
template <EvalKind K, bool Reverse>
inline void bins_moved_segment(BinsAcc<K>& acc, double& fill, const double* w, double cap,
                               const Pos* a, Pos i, Pos j) {
  if constexpr (Reverse) {
    for (Pos k = j + 1; k-- > i;) bins_step<K>(acc, fill, w[a[k]], cap);
  } else {
    bins_step<K>(acc, fill, w[a[j]], cap);
    for (Pos k = i + 1; k < j; ++k) bins_step<K>(acc, fill, w[a[k]], cap);
    bins_step<K>(acc, fill, w[a[i]], cap);
  }
}

// Full re-evaluation before and after the move. Both packings share the
// prefix before i (same items, same steps) and walk the suffix after j
// together, reading each weight once.
template <EvalKind K, bool Reverse>
inline double bins_delta_from(BinsAcc<K> acc, double fill, const double* w, double cap,
                              const Pos* a, Pos n, Pos i, Pos j) {
  BinsAcc<K> acc0 = acc, acc1 = acc;
  double fill0 = fill, fill1 = fill;
  for (Pos k = i; k <= j; ++k) bins_step<K>(acc0, fill0, w[a[k]], cap);
  bins_moved_segment<K, Reverse>(acc1, fill1, w, cap, a, i, j);
  for (Pos k = j + 1; k < n; ++k) {
    const double wk = w[a[k]];
    bins_step<K>(acc0, fill0, wk, cap);
    bins_step<K>(acc1, fill1, wk, cap);
  }
  return bins_finish<K>(acc1, fill1, cap) - bins_finish<K>(acc0, fill0, cap);
}

template <EvalKind K, bool Reverse>
inline double bins_delta(const double* w, double cap, const Pos* a, Pos n, Pos i, Pos j) {
  BinsAcc<K> acc{};
  double fill = 0.0;
  for (Pos k = 0; k < i; ++k) bins_step<K>(acc, fill, w[a[k]], cap);
  return bins_delta_from<K, Reverse>(acc, fill, w, cap, a, n, i, j);
}

// For a scan in enumeration order: the value before the move is the same for
// every move, and the packing of the prefix only grows as i advances.
template <EvalKind K, bool Reverse>
class BinsScan {
 public:
  BinsScan(const double* w, double cap, const Pos* a, Pos n)
      : w_(w), cap_(cap), a_(a), n_(n), before_(bins_eval<K>(w, cap, a, n)) {}

  VORNIK_HOT_INLINE double operator()(Pos i, Pos j) {
    while (at_ < i) bins_step<K>(acc_, fill_, w_[a_[at_++]], cap_);
    BinsAcc<K> acc1 = acc_;
    double fill1 = fill_;
    bins_moved_segment<K, Reverse>(acc1, fill1, w_, cap_, a_, i, j);
    for (Pos k = j + 1; k < n_; ++k) bins_step<K>(acc1, fill1, w_[a_[k]], cap_);
    return bins_finish<K>(acc1, fill1, cap_) - before_;
  }

 private:
  const double* w_;
  double cap_;
  const Pos* a_;
  Pos n_;
  double before_;
  Pos at_ = 0;
  BinsAcc<K> acc_{};
  double fill_ = 0.0;
};

// ---- travelling salesman ---------------------------------------------------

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

// ---- quadratic assignment --------------------------------------------------

// s: D with its lower triangle mirrored from the upper one (equal to D when D
// is symmetric); f: F; ft: the transpose of F when F is asymmetric, else F.
struct Qap {
  const double* s;
  const double* f;
  const double* ft;
  std::size_t n;
  bool flow_symmetric;

  const double* srow(Pos p) const { return s + p * n; }
  const double* frow(Pos x) const { return f + x * n; }
  const double* ftrow(Pos x) const { return ft + x * n; }

  double eval(const Pos* a) const {
    double sum = 0.0;
    for (Pos i = 0; i < n; ++i) {
      const double* si = srow(i);
      const double* fi = frow(a[i]);
      for (Pos j = i + 1; j < n; ++j) sum = sum + si[j] * fi[a[j]];
    }
    return sum;
  }

  // The exchange sum: exact when F is symmetric, since the objective only
  // reads the upper triangle of D, which s mirrors.
  double exchange_delta(const Pos* a, Pos i, Pos j) const {
    const double* si = srow(i);
    const double* sj = srow(j);
    const double* fi = frow(a[i]);
    const double* fj = frow(a[j]);
    double sum = 0.0;
    for (Pos t = 0; t < i; ++t) sum = sum + (sj[t] - si[t]) * (fi[a[t]] - fj[a[t]]);
    for (Pos t = i + 1; t < j; ++t) sum = sum + (sj[t] - si[t]) * (fi[a[t]] - fj[a[t]]);
    for (Pos t = j + 1; t < n; ++t) sum = sum + (sj[t] - si[t]) * (fi[a[t]] - fj[a[t]]);
    return sum;
  }

  // Exchange with an asymmetric F: a pair (p, q), p < q, weighs F[x_p][x_q],
  // so the orientation of each flow depends on which side of i and j the
  // third position lies.
  double exchange_asym_delta(const Pos* a, Pos i, Pos j) const {
    const double* si = srow(i);
    const double* sj = srow(j);
    const double* fi = frow(a[i]);
    const double* fj = frow(a[j]);
    const double* gi = ftrow(a[i]);
    const double* gj = ftrow(a[j]);
    double sum = 0.0;
    for (Pos t = 0; t < i; ++t) sum = sum + (sj[t] - si[t]) * (gi[a[t]] - gj[a[t]]);
    for (Pos t = i + 1; t < j; ++t)
      sum = sum + (sj[t] * (gi[a[t]] - gj[a[t]]) - si[t] * (fi[a[t]] - fj[a[t]]));
    for (Pos t = j + 1; t < n; ++t) sum = sum + (sj[t] - si[t]) * (fi[a[t]] - fj[a[t]]);
    return sum + si[j] * (fj[a[i]] - fi[a[j]]);
  }

  double swap_delta(const Pos* a, Pos i, Pos j) const {
    return flow_symmetric ? exchange_delta(a, i, j) : exchange_asym_delta(a, i, j);
  }

  // Reversing up to three elements exchanges the two ends; a longer segment
  // moves every element in it, each pair of mirrored positions trading places.
  double reverse_delta(const Pos* a, Pos i, Pos j) const {
    if (j - i < 3) return swap_delta(a, i, j);
    double sum = 0.0;
    for (Pos p = i, r = j; p < r; ++p, --r) {
      const double* sp = srow(p);
      const double* sr = srow(r);
      const double* lp = ftrow(a[p]);
      const double* lr = ftrow(a[r]);
      for (Pos t = 0; t < i; ++t) sum = sum + (sr[t] - sp[t]) * (lp[a[t]] - lr[a[t]]);
      const double* fp = frow(a[p]);
      const double* fr = frow(a[r]);
      for (Pos t = j + 1; t < n; ++t) sum = sum + (sr[t] - sp[t]) * (fp[a[t]] - fr[a[t]]);
    }
    for (Pos p = i; p < j; ++p) {
      const double* sp = srow(p);
      const double* fp = frow(a[p]);
      const double* fb = frow(a[i + j - p]);
      for (Pos q = p + 1; q <= j; ++q) sum = sum + sp[q] * (fb[a[i + j - q]] - fp[a[q]]);
    }
    return sum;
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

// ---- quadratic assignment, full double sum ---------------------------------

// Value: sum over all positions u, v of A[u][v] * B[p_u][p_v], rows of A in
// order, each row's columns in order. a, b: A and B row-major; at, bt: their
// transposes (or A, B themselves when symmetric), so that the column reads of
// the exchange formula become row reads.
struct QapFull {
  const double* a;
  const double* at;
  const double* b;
  const double* bt;
  std::size_t n;
  bool symmetric;  // A and B both symmetric

  double eval(const Pos* p) const {
    double sum = 0.0;
    for (Pos u = 0; u < n; ++u) {
      const double* au = a + u * n;
      const double* bu = b + p[u] * n;
      for (Pos v = 0; v < n; ++v) sum = sum + au[v] * bu[p[v]];
    }
    return sum;
  }

  // Exchanging the values at r < s changes the two diagonal terms, the two
  // terms between r and s, and for every other k the row and the column
  // terms: sum = (A_rr - A_ss)(B_ss - B_rr) + (A_rs - A_sr)(B_sr - B_rs)
  // + per k ((A_kr - A_ks)(B_ks - B_kr) + (A_rk - A_sk)(B_sk - B_rk)), with
  // B indexed by the values p_r, p_s, p_k.
  double swap_delta_general(const Pos* p, Pos r, Pos s) const {
    const Pos pr = p[r], ps = p[s];
    const double* ar = a + r * n;
    const double* as = a + s * n;
    const double* cr = at + r * n;
    const double* cs = at + s * n;
    const double* br = b + pr * n;
    const double* bs = b + ps * n;
    const double* dr = bt + pr * n;
    const double* ds = bt + ps * n;
    double sum = 0.0;
    sum = sum + (ar[r] - as[s]) * (bs[ps] - br[pr]);
    sum = sum + (ar[s] - as[r]) * (bs[pr] - br[ps]);
    auto add = [&](Pos k) VORNIK_INLINE_LAMBDA {
      const Pos pk = p[k];
      sum = sum + ((cr[k] - cs[k]) * (ds[pk] - dr[pk]) + (ar[k] - as[k]) * (bs[pk] - br[pk]));
    };
    for (Pos k = 0; k < r; ++k) add(k);
    for (Pos k = r + 1; k < s; ++k) add(k);
    for (Pos k = s + 1; k < n; ++k) add(k);
    return sum;
  }

  // With A and B symmetric the column term of each k is its row term, the
  // same operations on the same values, so adding it to itself gives the
  // general formula's result while reading half the entries.
  double swap_delta_sym(const Pos* p, Pos r, Pos s) const {
    const Pos pr = p[r], ps = p[s];
    const double* ar = a + r * n;
    const double* as = a + s * n;
    const double* br = b + pr * n;
    const double* bs = b + ps * n;
    double sum = 0.0;
    sum = sum + (ar[r] - as[s]) * (bs[ps] - br[pr]);
    sum = sum + (ar[s] - as[r]) * (bs[pr] - br[ps]);
    auto add = [&](Pos k) VORNIK_INLINE_LAMBDA {
      const double t = (ar[k] - as[k]) * (bs[p[k]] - br[p[k]]);
      sum = sum + (t + t);
    };
    for (Pos k = 0; k < r; ++k) add(k);
    for (Pos k = r + 1; k < s; ++k) add(k);
    for (Pos k = s + 1; k < n; ++k) add(k);
    return sum;
  }

  double swap_delta(const Pos* p, Pos r, Pos s) const {
    return symmetric ? swap_delta_sym(p, r, s) : swap_delta_general(p, r, s);
  }

  // Reversing up to three elements exchanges the two ends. A longer segment
  // moves every element in it: the terms of its rows (all columns), then
  // the terms of the other rows in its columns, each as A times the change
  // of B. Position u of the moved state holds p[i + j - u].
  double reverse_delta(const Pos* p, Pos i, Pos j) const {
    if (j - i < 3) return swap_delta(p, i, j);
    const Pos mirror = i + j;
    double sum = 0.0;
    for (Pos u = i; u <= j; ++u) {
      const double* au = a + u * n;
      const double* old_row = b + p[u] * n;
      const double* new_row = b + p[mirror - u] * n;
      for (Pos v = 0; v < i; ++v) sum = sum + au[v] * (new_row[p[v]] - old_row[p[v]]);
      for (Pos v = i; v <= j; ++v) sum = sum + au[v] * (new_row[p[mirror - v]] - old_row[p[v]]);
      for (Pos v = j + 1; v < n; ++v) sum = sum + au[v] * (new_row[p[v]] - old_row[p[v]]);
    }
    auto outside_row = [&](Pos u) VORNIK_INLINE_LAMBDA {
      const double* au = a + u * n;
      const double* bu = b + p[u] * n;
      for (Pos v = i; v <= j; ++v) sum = sum + au[v] * (bu[p[mirror - v]] - bu[p[v]]);
    };
    for (Pos u = 0; u < i; ++u) outside_row(u);
    for (Pos u = j + 1; u < n; ++u) outside_row(u);
    return sum;
  }

  double delta(MoveKind kind, const Pos* p, Pos i, Pos j) const {
    return kind == MoveKind::Reverse ? reverse_delta(p, i, j) : swap_delta(p, i, j);
  }
};

inline Qap qap_of(const Evaluation& e) {
  const TablePairView v = e.table_pair();
  return Qap{v.first, v.second, v.second_t, v.n, v.second_symmetric};
}

inline QapFull qap_full_of(const Evaluation& e) {
  const TablePairView v = e.table_pair();
  return QapFull{v.first,    v.first_t, v.second,
                 v.second_t, v.n,       v.first_symmetric && v.second_symmetric};
}

}  // namespace vornik::kernels
