#include "local_search/robust_tabu_search/swap_delta_table.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "local_search/robust_tabu_search/square_tables.h"

namespace vornik {
namespace {

using Pos = std::uint32_t;
using square_tables::is_symmetric;
using square_tables::sums_are_exact;
using square_tables::swap_columns;
using square_tables::swap_rows;
using square_tables::transposed;

// Sum of term(k) over [lo, hi) in four interleaved partial sums, so that the
// loop needs no ordered chain of additions and can be vectorised.
template <class Term>
double partial_sum(Pos lo, Pos hi, Term term) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  Pos k = lo;
  for (; k + 4 <= hi; k += 4) {
    s0 += term(k);
    s1 += term(k + 1);
    s2 += term(k + 2);
    s3 += term(k + 3);
  }
  for (; k < hi; ++k) s0 += term(k);
  return (s0 + s1) + (s2 + s3);
}

// init costs about as much as applying 0.7 n swaps (measured on n = 30 to
// 256): past that many, rebase rates the table afresh.
bool cheaper_by_swaps(Pos swaps, Pos n) {
  return 10 * std::uint64_t(swaps) <= 7 * std::uint64_t(n);
}

}  // namespace

SwapDeltaTable::SwapDeltaTable(std::vector<double> a, std::vector<double> b, std::uint32_t n)
    : n_(n), a_(std::move(a)), b_(std::move(b)) {
  at_ = transposed(a_, n_);
  // A symmetric b serves both-symmetric instances too: its formulas need
  // the fewest table streams.
  if (is_symmetric(b_, n_))
    shape_ = Shape::SymmetricB;
  else if (is_symmetric(a_, n_))
    shape_ = Shape::SymmetricA;
  else
    shape_ = Shape::General;
  const std::size_t cells = std::size_t(n_) * n_;
  if (shape_ == Shape::SymmetricB) {
    a_sum_.resize(cells);
    for (std::size_t k = 0; k < cells; ++k) a_sum_[k] = a_[k] + at_[k];
  }
  a_diag_.resize(n_);
  for (std::size_t k = 0; k < n_; ++k) a_diag_[k] = a_[k * n_ + k];
  bp_.resize(cells);
  if (shape_ != Shape::SymmetricB) bpt_.resize(cells);
  bp_diag_.resize(n_);
  d_.assign(cells, 0.0);
  own_.resize(n_);
  x_.resize(n_);
  y_.resize(n_);
  x2_.resize(n_);
  y2_.resize(n_);
  w_.resize(n_);
  where_.resize(n_);
  seen_.resize(n_);
  exact_ = sums_are_exact(a_, b_, n_);
}

void SwapDeltaTable::init(const std::uint32_t* p, RowHook between_rows) {
  p_.assign(p, p + n_);
  const std::size_t n = n_;
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t l = 0; l < n; ++l) bp_[k * n + l] = b_[std::size_t(p_[k]) * n + p_[l]];
  if (shape_ != Shape::SymmetricB) bpt_ = transposed(bp_, n_);
  for (std::size_t k = 0; k < n; ++k) bp_diag_[k] = bp_[k * n + k];
  for (Pos x = 0; x < n_; ++x) own_[x] = own_terms(x);
  for (Pos r = 0; r < n_; ++r) {
    for (Pos s = r + 1; s < n_; ++s) d_[r * n + s] = recompute(r, s);
    between_rows();
  }
}

std::uint32_t SwapDeltaTable::swaps_to(const std::uint32_t* p) {
  for (Pos x = 0; x < n_; ++x) {
    where_[p_[x]] = x;
    seen_[x] = 0;
  }
  // Position x must receive p[x], which sits at where_[p[x]]: the cycles of
  // that map take their length minus one swaps each.
  Pos swaps = 0;
  for (Pos x = 0; x < n_; ++x) {
    if (seen_[x] != 0) continue;
    for (Pos y = x; seen_[y] == 0; y = where_[p[y]]) {
      seen_[y] = 1;
      ++swaps;
    }
    --swaps;
  }
  return swaps;
}

void SwapDeltaTable::rebase(const std::uint32_t* p, RowHook between_rows) {
  if (!exact_ || p_.size() != n_) return init(p, between_rows);
  const Pos swaps = swaps_to(p);
  if (!cheaper_by_swaps(swaps, n_)) return init(p, between_rows);
  for (Pos x = 0; x < n_; ++x) {
    if (p_[x] == p[x]) continue;
    const Pos y = where_[p[x]];
    apply(x, y);
    where_[p_[y]] = y;
    where_[p_[x]] = x;
    between_rows();
  }
}

double SwapDeltaTable::own_terms(std::uint32_t x) const {
  const std::size_t n = n_;
  const double* ar = a_.data() + x * n;
  const double* cr = at_.data() + x * n;
  const double* br = bp_.data() + x * n;
  const double* gr = bpt_row(x);
  return partial_sum(0, n_, [&](Pos k) { return cr[k] * gr[k] + ar[k] * br[k]; });
}

double SwapDeltaTable::value() const {
  double sum = 0.0;
  for (std::size_t k = 0; k < std::size_t(n_) * n_; ++k) sum += a_[k] * bp_[k];
  return sum;
}

double SwapDeltaTable::recompute(std::uint32_t r, std::uint32_t s) const {
  switch (shape_) {
    case Shape::SymmetricA:
      return full_delta<Shape::SymmetricA>(r, s);
    case Shape::SymmetricB:
      return full_delta<Shape::SymmetricB>(r, s);
    case Shape::General:
      break;
  }
  return full_delta<Shape::General>(r, s);
}

// Exchanging p[r] and p[s] changes the pairs that hold r or s. A third
// position k contributes a[k][r], a[k][s], a[r][k], a[s][k]; the four cells
// among r and s themselves contribute the closing terms.
template <SwapDeltaTable::Shape S>
double SwapDeltaTable::full_delta(std::uint32_t r, std::uint32_t s) const {
  const std::size_t n = n_;
  const double* ar = a_.data() + r * n;
  const double* as = a_.data() + s * n;
  const double* cr = at_.data() + r * n;  // column r of a
  const double* cs = at_.data() + s * n;
  const double* br = bp_.data() + r * n;
  const double* bs = bp_.data() + s * n;
  const double* gr = S == Shape::SymmetricB ? br : bpt_.data() + r * n;  // column r of bp
  const double* gs = S == Shape::SymmetricB ? bs : bpt_.data() + s * n;
  auto term = [&](Pos k) {
    if constexpr (S == Shape::SymmetricA) {
      return (ar[k] - as[k]) * ((gs[k] - gr[k]) + (bs[k] - br[k]));
    } else if constexpr (S == Shape::SymmetricB) {
      return ((cr[k] - cs[k]) + (ar[k] - as[k])) * (bs[k] - br[k]);
    } else {
      return (cr[k] - cs[k]) * (gs[k] - gr[k]) + (ar[k] - as[k]) * (bs[k] - br[k]);
    }
  };
  const double around =
      partial_sum(0, r, term) + partial_sum(r + 1, s, term) + partial_sum(s + 1, n_, term);
  return around + (ar[r] - as[s]) * (bs[s] - br[r]) + (ar[s] - as[r]) * (bs[r] - br[s]);
}

// For a pair (r, s) apart from u and v, exchanging p[u] and p[v] changes
// only the terms k = u and k = v of its delta, by
//   (x[r] - x[s]) * (y[r] - y[s]) + (x2[r] - x2[s]) * (y2[r] - y2[s])
// with x = a[u][.] - a[v][.], x2 = a[.][u] - a[.][v], y = bp[u][.] - bp[v][.]
// and y2 = bp[.][u] - bp[.][v], all read before the exchange. A symmetric
// table makes the two products share a factor, so they fold into one.
template <SwapDeltaTable::Shape S>
void SwapDeltaTable::update_untouched(std::uint32_t u, std::uint32_t v) {
  const std::size_t n = n_;
  const double* au = a_.data() + u * n;
  const double* av = a_.data() + v * n;
  const double* cu = at_.data() + u * n;
  const double* cv = at_.data() + v * n;
  const double* bu = bp_.data() + u * n;
  const double* bv = bp_.data() + v * n;
  double* x = x_.data();
  double* y = y_.data();
  double* x2 = x2_.data();
  double* y2 = y2_.data();
  if constexpr (S == Shape::SymmetricA) {
    const double* gu = bpt_.data() + u * n;
    const double* gv = bpt_.data() + v * n;
    for (std::size_t k = 0; k < n; ++k) {
      x[k] = au[k] - av[k];
      y[k] = (bu[k] - bv[k]) + (gu[k] - gv[k]);
    }
  } else if constexpr (S == Shape::SymmetricB) {
    for (std::size_t k = 0; k < n; ++k) {
      x[k] = (au[k] - av[k]) + (cu[k] - cv[k]);
      y[k] = bu[k] - bv[k];
    }
  } else {
    const double* gu = bpt_.data() + u * n;
    const double* gv = bpt_.data() + v * n;
    for (std::size_t k = 0; k < n; ++k) {
      x[k] = au[k] - av[k];
      y[k] = bu[k] - bv[k];
      x2[k] = cu[k] - cv[k];
      y2[k] = gu[k] - gv[k];
    }
  }
  // Rows u and v and the cells of columns u and v are rated afresh after
  // the exchange; updating those cells here too keeps the inner loop plain.
  for (std::size_t r = 0; r + 1 < n; ++r) {
    if (r == u || r == v) continue;
    double* row = d_.data() + r * n;
    const double xr = x[r], yr = y[r];
    if constexpr (S == Shape::General) {
      const double x2r = x2[r], y2r = y2[r];
      for (std::size_t s = r + 1; s < n; ++s)
        row[s] += (xr - x[s]) * (yr - y[s]) + (x2r - x2[s]) * (y2r - y2[s]);
    } else {
      for (std::size_t s = r + 1; s < n; ++s) row[s] += (xr - x[s]) * (yr - y[s]);
    }
  }
}

void SwapDeltaTable::swap_permuted(std::uint32_t u, std::uint32_t v) {
  std::swap(p_[u], p_[v]);
  std::swap(bp_diag_[u], bp_diag_[v]);
  swap_rows(bp_, n_, u, v);
  swap_columns(bp_, n_, u, v);
  if (shape_ != Shape::SymmetricB) {
    swap_rows(bpt_, n_, u, v);
    swap_columns(bpt_, n_, u, v);
  }
}

// Before the exchange of p[u] and p[v]: own_[s] of every other position s
// changes only in its terms k = u and k = v.
void SwapDeltaTable::update_own_terms(std::uint32_t u, std::uint32_t v) {
  const std::size_t n = n_;
  const double* au = a_.data() + u * n;
  const double* av = a_.data() + v * n;
  const double* cu = at_.data() + u * n;
  const double* cv = at_.data() + v * n;
  const double* bu = bp_.data() + u * n;
  const double* bv = bp_.data() + v * n;
  const double* gu = bpt_row(u);
  const double* gv = bpt_row(v);
  for (std::size_t s = 0; s < n; ++s)
    own_[s] += (au[s] - av[s]) * (bv[s] - bu[s]) + (cu[s] - cv[s]) * (gv[s] - gu[s]);
}

// Row r of the table, after an exchange that moved p[r]. Summed over every
// k, the terms of full_delta(r, s) are
//   sum_k a[k][r] bp[k][s] + a[r][k] bp[s][k] + a[k][s] bp[k][r] + a[s][k] bp[r][k]
//   - own_[r] - own_[s],
// four weighted sums of table rows that fill all s at once; the terms of k
// = r and k = s, which full_delta leaves out, and its closing terms come
// back as a correction of a few reads per s.
template <SwapDeltaTable::Shape S>
void SwapDeltaTable::refresh_row(std::uint32_t r) {
  const std::size_t n = n_;
  double* w = w_.data();
  for (std::size_t s = 0; s < n; ++s) w[s] = 0.0;
  const double* ar = a_.data() + r * n;
  const double* cr = at_.data() + r * n;  // column r of a
  const double* br = bp_.data() + r * n;
  const double* gr = bpt_row(r);  // column r of bp
  for (std::size_t k = 0; k < n; ++k) {
    const double* bk = bp_.data() + k * n;
    if constexpr (S == Shape::SymmetricB) {
      const double* sk = a_sum_.data() + k * n;
      const double f = cr[k] + ar[k], g = br[k];
      for (std::size_t s = 0; s < n; ++s) w[s] += f * bk[s] + g * sk[s];
    } else if constexpr (S == Shape::SymmetricA) {
      const double* ak = a_.data() + k * n;
      const double* hk = bpt_.data() + k * n;
      const double f = ar[k], g = gr[k] + br[k];
      for (std::size_t s = 0; s < n; ++s) w[s] += f * (bk[s] + hk[s]) + g * ak[s];
    } else {
      const double* ak = a_.data() + k * n;
      const double* ck = at_.data() + k * n;
      const double* hk = bpt_.data() + k * n;
      const double f1 = cr[k], f2 = ar[k], g1 = gr[k], g2 = br[k];
      for (std::size_t s = 0; s < n; ++s) w[s] += f1 * bk[s] + f2 * hk[s] + g1 * ak[s] + g2 * ck[s];
    }
  }
  const double arr = ar[r], brr = br[r], own_r = own_[r];
  const double* ad = a_diag_.data();
  const double* bd = bp_diag_.data();
  for (std::size_t s = 0; s < n; ++s) {
    const double ars = ar[s], asr = cr[s], bsr = gr[s], brs = br[s], ass = ad[s], bss = bd[s];
    const double left_out = (arr - ars) * (brs - brr) + (arr - asr) * (bsr - brr) +
                            (asr - ass) * (bss - bsr) + (ars - ass) * (bss - brs);
    const double closing = (arr - ass) * (bss - brr) + (ars - asr) * (bsr - brs);
    w[s] = ((w[s] - own_r) - own_[s]) - left_out + closing;
  }
  for (std::size_t s = 0; s < r; ++s) d_[s * n + r] = w[s];
  for (std::size_t s = r + 1; s < n; ++s) d_[r * n + s] = w[s];
}

void SwapDeltaTable::apply(std::uint32_t u, std::uint32_t v) {
  update_own_terms(u, v);
  switch (shape_) {
    case Shape::SymmetricA:
      update_untouched<Shape::SymmetricA>(u, v);
      break;
    case Shape::SymmetricB:
      update_untouched<Shape::SymmetricB>(u, v);
      break;
    case Shape::General:
      update_untouched<Shape::General>(u, v);
      break;
  }
  swap_permuted(u, v);
  own_[u] = own_terms(u);
  own_[v] = own_terms(v);
  switch (shape_) {
    case Shape::SymmetricA:
      refresh_row<Shape::SymmetricA>(u);
      refresh_row<Shape::SymmetricA>(v);
      break;
    case Shape::SymmetricB:
      refresh_row<Shape::SymmetricB>(u);
      refresh_row<Shape::SymmetricB>(v);
      break;
    case Shape::General:
      refresh_row<Shape::General>(u);
      refresh_row<Shape::General>(v);
      break;
  }
}

}  // namespace vornik
