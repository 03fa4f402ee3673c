// The value of a state and the change a move would make to it: the checked
// path for any state, move and table shape, and the fast path for a
// permutation on flat tables (problem/kernels/).
#include <algorithm>
#include <utility>

#include "common/failure.h"
#include "problem/evaluation.h"
#include "problem/kernel_table.h"
#include "problem/kernels/bins.h"
#include "problem/kernels/qap.h"
#include "problem/kernels/qap_full.h"
#include "problem/kernels/tsp.h"
#include "problem/or_opt_move.h"

namespace vornik {

// ---- checked path ------------------------------------------------------------
//
// Any state, any move and any table shape: every read is bounds-checked and
// the formulas run term by term in their defining order, applying the trial
// move to the state and undoing it, so that each failure is the one that
// order produces.

namespace {

using kernels::Pos;

// Undoes a trial move when it leaves scope, also when a read fails.
struct UndoMove {
  const MoveType& move_type;
  State& state;
  Move move;
  ~UndoMove() { move_type.undo_move(state, move); }
};

class Checked {
 public:
  Checked(const EvaluationFields& e, const char* where) : e_(e), where_(where) {}

  Pos at(const State& a, std::uint64_t k) const {
    if (k >= a.size()) fail_index(where_);
    return a[k];
  }
  double weight(Pos x) const {
    if (x >= e_.tables->weights.size()) fail_index(where_);
    return e_.tables->weights[x];
  }
  // D as given; for a flat qap table only the upper triangle is read here,
  // where the stored copy equals D.
  double dist(Pos p, Pos q) const {
    if (e_.kind == EvalKind::TspCoords) return computed(p, q);
    return e_.flat ? flat(e_.tables->flat_distance, p, q) : rows(e_.tables->distance, p, q);
  }
  double flow(Pos x, Pos y) const {
    return e_.flat ? flat(e_.tables->flat_flow, x, y) : rows(e_.tables->flow, x, y);
  }

 private:
  double flat(const std::vector<double>& t, Pos p, Pos q) const {
    if (p >= e_.n || q >= e_.n) fail_index(where_);
    return t[static_cast<std::size_t>(p) * e_.n + q];
  }
  // The table the points stand for has a zero diagonal.
  double computed(Pos p, Pos q) const {
    if (p >= e_.n || q >= e_.n) fail_index(where_);
    if (p == q) return 0.0;
    return with_point_rule(e_.point_rule, [&]<PointRule Rule>() {
      return kernels::PointDistance<Rule>{e_.tables->points.data()}(p, q);
    });
  }
  double rows(const Matrix& t, Pos p, Pos q) const {
    if (p >= t.size() || q >= t[p].size()) fail_index(where_);
    return t[p][q];
  }

  const EvaluationFields& e_;
  const char* where_;
};

template <EvalKind K>
double bins_eval_checked(const EvaluationFields& e, const State& a) {
  const Checked c(e, "eval");
  kernels::BinsAcc<K> acc{};
  double fill = 0.0;
  for (Pos x : a) kernels::bins_step<K>(acc, fill, c.weight(x), e.max_fill);
  return kernels::bins_finish<K>(acc, fill, e.max_fill);
}

double tsp_eval_checked(const EvaluationFields& e, const State& a) {
  const Checked c(e, "eval");
  if (a.empty()) fail_index("eval");
  double sum = 0.0;
  for (std::size_t k = 0; k + 1 < a.size(); ++k) sum = sum + c.dist(a[k], a[k + 1]);
  return sum + c.dist(a.back(), a[0]);
}

double qap_eval_checked(const EvaluationFields& e, const State& a) {
  const Checked c(e, "eval");
  const Pos m = e.n;
  double sum = 0.0;
  for (Pos i = 0; i < m; ++i)
    for (Pos j = i + 1; j < m; ++j) sum = sum + c.dist(i, j) * c.flow(c.at(a, i), c.at(a, j));
  return sum;
}

// The tsp expressions of old and new, read from the state as it is.
double tsp_edges_checked(const EvaluationFields& e, const State& a, Move m, MoveKind kind) {
  const Checked c(e, "delta_eval");
  const Pos i = m.i, j = m.j;
  const auto n = static_cast<Pos>(a.size());
  const Pos prev = i > 0 ? i - 1 : n - 1;
  const Pos next = static_cast<Pos>((static_cast<std::uint64_t>(j) + 1) % n);
  // (0, n-1) on an asymmetric table: predecessor and successor both sit on
  // the closing edge; it is counted once so the result is the true change.
  const bool once = !e.symmetric && i == 0 && i < j && j == n - 1;
  if (kind == MoveKind::Reverse && e.symmetric)
    return 0.0 + c.dist(c.at(a, prev), c.at(a, i)) + c.dist(c.at(a, j), c.at(a, next));
  if (kind == MoveKind::Reverse) {
    double inside = 0.0;
    for (Pos k = i; k < j; ++k) inside = inside + c.dist(c.at(a, k), c.at(a, k + 1));
    double sum = inside + c.dist(c.at(a, prev), c.at(a, i));
    if (!once) sum = sum + c.dist(c.at(a, j), c.at(a, next));
    return sum;
  }
  double sum = 0.0 + c.dist(c.at(a, prev), c.at(a, i)) + c.dist(c.at(a, i), c.at(a, i + 1));
  if (j - 1 != i) sum = sum + c.dist(c.at(a, j - 1), c.at(a, j));
  if (!once) sum = sum + c.dist(c.at(a, j), c.at(a, next));
  return sum;
}

double tsp_delta_checked(const EvaluationFields& e, Move m, const MoveType& t, State& a) {
  if (a.empty()) fail_index("delta_eval");
  const double before = tsp_edges_checked(e, a, m, t.kind());
  t.do_move(a, m);
  UndoMove undo{t, a, m};
  const double after = tsp_edges_checked(e, a, m, t.kind());
  return after - before;
}

template <EvalKind K>
double bins_delta_checked(const EvaluationFields& e, Move m, const MoveType& t, State& a) {
  const double before = bins_eval_checked<K>(e, a);
  t.do_move(a, m);
  UndoMove undo{t, a, m};
  const double after = bins_eval_checked<K>(e, a);
  return after - before;
}

double qap_exchange_checked(const EvaluationFields& e, Move m, const State& a) {
  const Checked c(e, "delta_eval");
  const Pos i = m.i, j = m.j;
  double sum = 0.0;
  for (Pos t = 0; t < e.n; ++t) {
    if (t == i || t == j) continue;
    const double dd = c.dist(j, t) - c.dist(i, t);
    const Pos at = c.at(a, t);
    sum = sum + dd * (c.flow(c.at(a, i), at) - c.flow(c.at(a, j), at));
  }
  return sum;
}

// Sum of D[p][q] * F[a_p][a_q] over the pairs p < q < m that touch a moved
// position: the only terms of the objective a move can change.
double qap_touched_checked(const EvaluationFields& e, const State& a, Pos lo, Pos hi, bool range) {
  const Checked c(e, "delta_eval");
  const Pos m = e.n;
  auto moved = [&](Pos k) { return range ? (lo <= k && k <= hi) : (k == lo || k == hi); };
  double sum = 0.0;
  for (Pos p = lo; p <= hi && p < m; ++p) {
    if (!moved(p)) continue;
    for (Pos q = 0; q < m; ++q) {
      if (q == p || (q < p && moved(q))) continue;
      const Pos u = std::min(p, q), v = std::max(p, q);
      sum = sum + c.dist(u, v) * c.flow(c.at(a, u), c.at(a, v));
    }
  }
  return sum;
}

double qap_delta_checked(const EvaluationFields& e, Move m, const MoveType& t, State& a) {
  const bool long_reverse = t.kind() == MoveKind::Reverse && m.i < m.j && m.j - m.i >= 3;
  if (!long_reverse && e.distance_symmetric && e.flow_symmetric)
    return qap_exchange_checked(e, m, a);
  // Asymmetric tables or a reversal that moves more than the two ends: the
  // true change of the pairs the move touches.
  const Pos lo = std::min(m.i, m.j), hi = std::max(m.i, m.j);
  if (long_reverse) {
    const double before = qap_touched_checked(e, a, lo, hi, true);
    t.do_move(a, m);
    UndoMove undo{t, a, m};
    return qap_touched_checked(e, a, lo, hi, true) - before;
  }
  // Any other move kind, MultiNeighbor included, exchanges the two positions.
  if (hi >= a.size()) fail_index("delta_eval");
  const double before = qap_touched_checked(e, a, lo, hi, false);
  std::swap(a[lo], a[hi]);
  const MoveType exchange = MoveType::simple(MoveKind::Swap, Xoshiro128pp());
  UndoMove undo{exchange, a, Move{lo, hi}};
  return qap_touched_checked(e, a, lo, hi, false) - before;
}

// qap_full's tables are n x n by construction, so a state of length n with
// every element below n can go through the kernels unchanged.
void require_in_range(const Evaluation& e, const State& a, const char* where) {
  if (a.size() != e.size()) fail_index(where);
  for (Pos x : a)
    if (x >= e.size()) fail_index(where);
}

double qap_full_eval_checked(const Evaluation& e, const State& a) {
  require_in_range(e, a, "eval");
  return kernels::qap_full_of(e).eval(a.data());
}

double qap_full_delta_checked(const Evaluation& e, Move m, const MoveType& t, const State& a) {
  if (t.is_multi()) throw InternalFailure("MultiNeighbor doesn't support do_move");
  require_in_range(e, a, "delta_eval");
  if (m.i >= e.size() || m.j >= e.size()) fail_index("do_move");
  if (t.kind() == MoveKind::Reverse && m.i > m.j) fail_index("do_move");
  const Pos lo = std::min(m.i, m.j), hi = std::max(m.i, m.j);
  if (lo == hi) return 0.0;
  return kernels::qap_full_of(e).delta(t.kind(), a.data(), lo, hi);
}

double custom_eval_checked(const CustomObjective& f, const State& a) {
  return f.value(a.data(), static_cast<std::uint32_t>(a.size()));
}

// The objective's own delta for a move that fits; any other move (one that
// do_move refuses, or an exchange of i >= j) by the change of the value, the
// trial move applied to the state and undone.
double custom_delta_checked(const CustomObjective& f, Move m, const MoveType& t, State& a) {
  const auto n = static_cast<std::uint32_t>(a.size());
  if (f.has_delta() && !t.is_multi()) {
    const bool fits = t.kind() == MoveKind::OrOpt ? or_opt::fits(m, n) : m.i < m.j && m.j < n;
    if (fits) return f.delta(a.data(), n, t.kind(), m);
  }
  const double before = f.value(a.data(), n);
  t.do_move(a, m);
  UndoMove undo{t, a, m};
  return f.value(a.data(), n) - before;
}

}  // namespace

double Evaluation::eval(const State& a) const {
  switch (f_.kind) {
    case EvalKind::EmptyBins:
      return bins_eval_checked<EvalKind::EmptyBins>(f_, a);
    case EvalKind::EmptySpace:
      return bins_eval_checked<EvalKind::EmptySpace>(f_, a);
    case EvalKind::EmptySpaceExp:
      return bins_eval_checked<EvalKind::EmptySpaceExp>(f_, a);
    case EvalKind::BinPacking:
      return bins_eval_checked<EvalKind::BinPacking>(f_, a);
    case EvalKind::Tsp:
    case EvalKind::TspCoords:
      return tsp_eval_checked(f_, a);
    case EvalKind::Qap:
      return qap_eval_checked(f_, a);
    case EvalKind::QapFull:
      return qap_full_eval_checked(*this, a);
    case EvalKind::Custom:
      return custom_eval_checked(*f_.custom, a);
  }
  return 0.0;
}

double Evaluation::delta_eval(Move m, const MoveType& move_type, State& a) const {
  if (f_.kind == EvalKind::Custom) return custom_delta_checked(*f_.custom, m, move_type, a);
  if (move_type.kind() == MoveKind::OrOpt) {
    // Any table shape or state: the objective before and after the move.
    const double before = eval(a);
    move_type.do_move(a, m);
    UndoMove undo{move_type, a, m};
    return eval(a) - before;
  }
  switch (f_.kind) {
    case EvalKind::EmptyBins:
      return bins_delta_checked<EvalKind::EmptyBins>(f_, m, move_type, a);
    case EvalKind::EmptySpace:
      return bins_delta_checked<EvalKind::EmptySpace>(f_, m, move_type, a);
    case EvalKind::EmptySpaceExp:
      return bins_delta_checked<EvalKind::EmptySpaceExp>(f_, m, move_type, a);
    case EvalKind::BinPacking:
      return bins_delta_checked<EvalKind::BinPacking>(f_, m, move_type, a);
    case EvalKind::Tsp:
    case EvalKind::TspCoords:
      return tsp_delta_checked(f_, m, move_type, a);
    case EvalKind::Qap:
      return qap_delta_checked(f_, m, move_type, a);
    case EvalKind::QapFull:
      return qap_full_delta_checked(*this, m, move_type, a);
    case EvalKind::Custom:
      break;
  }
  return 0.0;
}

// ---- fast path ---------------------------------------------------------------

double Evaluation::eval_perm(const State& a) const {
  const double* w = f_.tables->weights.data();
  const double c = f_.max_fill;
  const auto n = static_cast<Pos>(a.size());
  switch (f_.kind) {
    case EvalKind::EmptyBins:
      return kernels::bins_eval<EvalKind::EmptyBins>(w, c, a.data(), n);
    case EvalKind::EmptySpace:
      return kernels::bins_eval<EvalKind::EmptySpace>(w, c, a.data(), n);
    case EvalKind::EmptySpaceExp:
      return kernels::bins_eval<EvalKind::EmptySpaceExp>(w, c, a.data(), n);
    case EvalKind::BinPacking:
      return kernels::bins_eval<EvalKind::BinPacking>(w, c, a.data(), n);
    case EvalKind::Tsp:
      if (n == 0) fail_index("eval");
      return kernels::tsp_of(*this).eval(a.data());
    case EvalKind::TspCoords:
      if (n == 0) fail_index("eval");
      // One city: the diagonal of the table the points stand for.
      if (n == 1) return 0.0 + 0.0;
      return with_point_rule(f_.point_rule, [&]<PointRule Rule>() {
        return kernels::tsp_coords_of<Rule>(*this).eval(a.data());
      });
    case EvalKind::Qap:
      return kernels::qap_of(*this).eval(a.data());
    case EvalKind::QapFull:
      return kernels::qap_full_of(*this).eval(a.data());
    case EvalKind::Custom:
      return custom_eval_checked(*f_.custom, a);
  }
  return 0.0;
}

double Evaluation::delta_perm(Move m, MoveKind kind, const State& a) const {
  return kernels::with_kernel(
      *this, kind, [&](const auto k) VORNIK_INLINE_LAMBDA { return k.delta(a.data(), m.i, m.j); });
}

}  // namespace vornik
