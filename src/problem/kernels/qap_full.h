// The full-sum quadratic assignment kernels (qap_full): every term of the
// double sum, and the deltas of swaps and reversals.
#pragma once

#include <cstddef>

#include "problem/evaluation.h"
#include "problem/kernels/base.h"

namespace vornik::kernels {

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

inline QapFull qap_full_of(const Evaluation& e) {
  const TablePairView v = e.table_pair();
  return QapFull{v.first,    v.first_t, v.second,
                 v.second_t, v.n,       v.first_symmetric && v.second_symmetric};
}

}  // namespace vornik::kernels
