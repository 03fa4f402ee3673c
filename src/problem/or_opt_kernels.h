// The change of each evaluation kind under an or-opt move, computed from the
// state before the move without building the moved state.
#pragma once

#include <cstdint>

#include "problem/kernels/base.h"
#include "problem/kernels/bins.h"
#include "problem/kernels/qap.h"
#include "problem/kernels/qap_full.h"
#include "problem/or_opt_move.h"

namespace vornik::or_opt {

// ---- travelling salesman: the edges the move changes ------------------------

template <class Tour>
inline double tsp_delta(const Tour& t, const Pos* a, const Decoded& d) {
  const Pos n = static_cast<Pos>(t.n);
  // Moved segment S and the block B it passes, as position ranges.
  const Pos s0 = d.back ? d.last - d.len + 1 : d.first, s1 = s0 + d.len - 1;
  const Pos b0 = d.back ? d.first : d.first + d.len, b1 = d.back ? d.last - d.len : d.last;
  const Pos sf = a[s0], sl = a[s1];
  const Pos new_first = d.rev ? sl : sf, new_last = d.rev ? sf : sl;
  const Pos bf = a[b0], bl = a[b1];
  double inside_before = 0.0, inside_after = 0.0;
  if (!t.symmetric && d.rev) {
    for (Pos k = s0; k < s1; ++k) {
      inside_before = inside_before + t.dist(a[k], a[k + 1]);
      inside_after = inside_after + t.dist(a[k + 1], a[k]);
    }
  }
  if (d.last - d.first + 1 == n) {
    // The whole tour: S and B only trade their two joins.
    const double before = inside_before + (d.back ? t.dist(bl, sf) + t.dist(sl, bf)
                                                  : t.dist(sl, bf) + t.dist(bl, sf));
    const double after = inside_after + (d.back ? t.dist(new_last, bf) + t.dist(bl, new_first)
                                                : t.dist(bl, new_first) + t.dist(new_last, bf));
    return after - before;
  }
  const Pos prev = a[d.first != 0 ? d.first - 1 : n - 1];
  const Pos next = a[d.last + 1 != n ? d.last + 1 : 0];
  if (!d.back) {  // prev S B next -> prev B S' next
    const double before = inside_before + t.dist(prev, sf) + t.dist(sl, bf) + t.dist(bl, next);
    const double after =
        inside_after + t.dist(prev, bf) + t.dist(bl, new_first) + t.dist(new_last, next);
    return after - before;
  }
  // prev B S next -> prev S' B next
  const double before = inside_before + t.dist(prev, bf) + t.dist(bl, sf) + t.dist(sl, next);
  const double after =
      inside_after + t.dist(prev, new_first) + t.dist(new_last, bf) + t.dist(bl, next);
  return after - before;
}

// ---- bin packing: both packings from the first moved position --------------

template <EvalKind K>
inline double bins_delta(const double* w, double cap, const Pos* a, Pos n, const Decoded& d) {
  kernels::BinsAcc<K> acc{};
  double fill = 0.0;
  for (Pos k = 0; k < d.first; ++k) kernels::bins_step<K>(acc, fill, w[a[k]], cap);
  kernels::BinsAcc<K> acc0 = acc, acc1 = acc;
  double fill0 = fill, fill1 = fill;
  for (Pos k = d.first; k <= d.last; ++k) {
    kernels::bins_step<K>(acc0, fill0, w[a[k]], cap);
    kernels::bins_step<K>(acc1, fill1, w[moved_at(a, d, k)], cap);
  }
  for (Pos k = d.last + 1; k < n; ++k) {
    const double wk = w[a[k]];
    kernels::bins_step<K>(acc0, fill0, wk, cap);
    kernels::bins_step<K>(acc1, fill1, wk, cap);
  }
  return kernels::bins_finish<K>(acc1, fill1, cap) - kernels::bins_finish<K>(acc0, fill0, cap);
}

// ---- quadratic assignment: every pair with a moved position -----------------

// D[p][q] * F[x_p][x_q] summed over p < q; s mirrors D's upper triangle, so
// only F's orientation depends on which position comes first.
inline double qap_delta(const kernels::Qap& q, const Pos* a, const Decoded& d) {
  const Pos n = static_cast<Pos>(q.n);
  auto flow = [&](Pos p, Pos x, Pos r, Pos y) {  // the pair (p, x) (r, y), p != r
    return p < r ? q.frow(x)[y] : q.frow(y)[x];
  };
  double sum = 0.0;
  for (Pos p = d.first; p <= d.last; ++p) {
    const Pos before = a[p], after = moved_at(a, d, p);
    if (before == after) continue;
    const double* sp = q.srow(p);
    for (Pos r = 0; r < d.first; ++r)
      sum = sum + sp[r] * (flow(p, after, r, a[r]) - flow(p, before, r, a[r]));
    for (Pos r = d.last + 1; r < n; ++r)
      sum = sum + sp[r] * (flow(p, after, r, a[r]) - flow(p, before, r, a[r]));
  }
  for (Pos p = d.first; p < d.last; ++p) {
    const Pos xp = a[p], yp = moved_at(a, d, p);
    const double* sp = q.srow(p);
    for (Pos r = p + 1; r <= d.last; ++r) {
      const Pos xr = a[r], yr = moved_at(a, d, r);
      sum = sum + sp[r] * (q.frow(yp)[yr] - q.frow(xp)[xr]);
    }
  }
  return sum;
}

// ---- full-sum quadratic assignment: rows and columns of moved positions -----

// A[u][v] * B[x_u][x_v] summed over every ordered pair and the diagonal.
inline double qap_full_delta(const kernels::QapFull& q, const Pos* p, const Decoded& d) {
  const Pos n = static_cast<Pos>(q.n);
  auto arow = [&](Pos u) { return q.a + std::size_t{u} * n; };
  auto acol = [&](Pos u) { return q.at + std::size_t{u} * n; };  // acol(u)[v] = A[v][u]
  auto brow = [&](Pos x) { return q.b + std::size_t{x} * n; };
  auto bcol = [&](Pos x) { return q.bt + std::size_t{x} * n; };  // bcol(x)[y] = B[y][x]
  double sum = 0.0;
  for (Pos u = d.first; u <= d.last; ++u) {
    const Pos before = p[u], after = moved_at(p, d, u);
    if (before == after) continue;
    const double* au = arow(u);
    const double* cu = acol(u);
    const double *b0 = brow(before), *b1 = brow(after);
    const double *c0 = bcol(before), *c1 = bcol(after);
    auto add = [&](Pos v) {
      const Pos pv = p[v];
      sum = sum + (au[v] * (b1[pv] - b0[pv]) + cu[v] * (c1[pv] - c0[pv]));
    };
    for (Pos v = 0; v < d.first; ++v) add(v);
    for (Pos v = d.last + 1; v < n; ++v) add(v);
  }
  for (Pos u = d.first; u <= d.last; ++u) {
    const double* au = arow(u);
    const Pos xu = p[u], yu = moved_at(p, d, u);
    for (Pos v = d.first; v <= d.last; ++v)
      sum = sum + au[v] * (brow(yu)[moved_at(p, d, v)] - brow(xu)[p[v]]);
  }
  return sum;
}

}  // namespace vornik::or_opt
