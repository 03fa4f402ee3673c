// The quadratic assignment kernels (qap): the value over the mirrored
// distances, and the deltas of swaps (two positions exchanged) and reversals.
#pragma once

#include <cstddef>

#include "problem/evaluation.h"
#include "problem/kernels/base.h"

namespace vornik::kernels {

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

inline Qap qap_of(const Evaluation& e) {
  const TablePairView v = e.table_pair();
  return Qap{v.first, v.second, v.second_t, v.n, v.second_symmetric};
}

}  // namespace vornik::kernels
