// The kernel table: the one place that says which delta formula rates a move
// of a given kind under an evaluation of a given kind. Every fast delta goes
// through it: the problem's scans (scan, delta_all) and
// Evaluation::delta_perm through with_kernel, the problem's single-move
// delta_eval through with_inline_kernel, which picks the same cell. The choice
// is made once per call and hands f a kernel object of its own type, so a
// scan runs a monomorphised loop: one virtual call per neighbourhood, none
// per move.
//
// ADDING A KIND: a new evaluation kind writes its formulas in a header of its
// own (problem/kernels/<kind>.h, included here) and adds one row (a case in
// with_kernel and its row function below); a new move kind adds one column (a
// case in each row function). Nothing else in the fast path chooses a formula. (A row whose
// cells are marked kInline is also named in with_inline_kernel.)
//
// A kernel k offers
//   k.delta(a, i, j)       the delta of move (i, j) on the permutation a, for
//                          i < j < n (or an or-opt move that fits);
// and optionally
//   k.rater(a, scratch)    a callable rate(i, j) for a scan of every move of
//                          the unchanged state a, when the scan can share work
//                          between moves (scratch: working memory it may keep);
//   kInline = true         when delta is a handful of reads, cheap enough to
//                          inline into a single-move call site.
// Kernels are small values (pointers into the evaluation's shared tables and
// a few facts); callers take them by value so that they stay in registers.
#pragma once

#include <type_traits>
#include <vector>

// The kinds' headers are read before or_opt_kernels.h and points_scan.h, and
// qap.h before qap_full.h, as their names sort: GCC's register allocation in
// the scans follows the order of declarations, and in another order the
// or-opt scan of a table tour is slower (bench_delta's or_opt rows).
#include "problem/evaluation.h"
#include "problem/kernels/bins.h"
#include "problem/kernels/qap.h"
#include "problem/kernels/qap_full.h"
#include "problem/kernels/tsp.h"
#include "problem/or_opt_kernels.h"
#include "problem/or_opt_move.h"
#include "problem/points_scan.h"

namespace vornik::kernels {

// ---- the kernels: one type per formula ------------------------------------

// A formula of a table view: call(tables, a, i, j), call a stateless lambda.
template <class Tables, class Call, bool Inline = false>
struct Formula {
  static constexpr bool kInline = Inline;
  Tables tables;
  [[no_unique_address]] Call call;
  VORNIK_HOT_INLINE double delta(const Pos* a, Pos i, Pos j) const { return call(tables, a, i, j); }
};

template <bool Inline = false, class Tables, class Call>
VORNIK_HOT_INLINE Formula<Tables, Call, Inline> formula(const Tables& tables, Call call) {
  return {tables, call};
}

// The formulas by name, for the rows below.
#define VORNIK_FORMULA(method) \
  [](const auto& t, const Pos* a, Pos i, Pos j) VORNIK_INLINE_LAMBDA { return t.method(a, i, j); }

// The tour over points: a scan computes the tour's edges once and shares
// distances between rows of moves (points_scan.h).
template <PointRule Rule, bool Reverse>
struct PointsTourKernel {
  TspTour<PointDistance<Rule>> tour;

  template <class Tour>
  VORNIK_HOT_INLINE static double apply(const Tour& t, const Pos* a, Pos i, Pos j) {
    if constexpr (Reverse) {
      return t.reverse_sym_delta(a, i, j);
    } else {
      return t.swap_delta(a, i, j);
    }
  }
  VORNIK_HOT_INLINE double delta(const Pos* a, Pos i, Pos j) const { return apply(tour, a, i, j); }
  PointsRowRater<Rule, Reverse> rater(const Pos* a, std::vector<double>& scratch) const {
    return {tour, a, scratch};
  }
};

// Next-fit packing: a scan keeps the packing of the prefix before i.
template <EvalKind K, bool Reverse>
struct BinsKernel {
  const double* w;
  double cap;
  Pos n;
  VORNIK_HOT_INLINE double delta(const Pos* a, Pos i, Pos j) const {
    return bins_delta<K, Reverse>(w, cap, a, n, i, j);
  }
  BinsScan<K, Reverse> rater(const Pos* a, std::vector<double>&) const { return {w, cap, a, n}; }
};

template <EvalKind K>
struct BinsTables {
  static constexpr EvalKind kKind = K;
  const double* w;
  double cap;
  Pos n;
};

// Or-opt moves: the move decoded, then the formula of the evaluation's tables.
template <class Tables>
struct OrOptKernel {
  Tables tables;
  VORNIK_HOT_INLINE double delta(const Pos* a, Pos i, Pos j) const {
    const or_opt::Decoded d = or_opt::decode(Move{i, j});
    if constexpr (std::is_same_v<Tables, Qap>) {
      return or_opt::qap_delta(tables, a, d);
    } else if constexpr (std::is_same_v<Tables, QapFull>) {
      return or_opt::qap_full_delta(tables, a, d);
    } else if constexpr (requires { Tables::kKind; }) {
      return or_opt::bins_delta<Tables::kKind>(tables.w, tables.cap, a, tables.n, d);
    } else {
      return or_opt::tsp_delta(tables, a, d);
    }
  }
};

// A scan's rate(i, j): the kernel's own when it shares work between moves,
// otherwise its delta on the fixed state.
template <class Kernel>
auto scan_rater(const Kernel& k, const Pos* a, std::vector<double>& scratch) {
  if constexpr (requires { k.rater(a, scratch); }) {
    return k.rater(a, scratch);
  } else {
    return [k, a](Pos i, Pos j) VORNIK_INLINE_LAMBDA { return k.delta(a, i, j); };
  }
}

template <class Kernel>
constexpr bool inline_kernel() {
  if constexpr (requires { Kernel::kInline; }) {
    return Kernel::kInline;
  } else {
    return false;
  }
}

// ---- the table: a row per evaluation kind, a case per move kind ------------
//
// MultiNeighbor never reaches the table (its members are rated one by one);
// like any kind other than Reverse and OrOpt it would exchange two positions.

template <EvalKind K, class F>
VORNIK_HOT_INLINE decltype(auto) bins_row(const Evaluation& e, MoveKind move, F&& f) {
  const WeightsView v = e.weights();
  const Pos n = e.size();
  switch (move) {
    case MoveKind::Reverse:
      return f(BinsKernel<K, true>{v.weights, v.max_fill, n});
    case MoveKind::OrOpt:
      return f(OrOptKernel<BinsTables<K>>{{v.weights, v.max_fill, n}});
    case MoveKind::Swap:
    case MoveKind::Tsp:
    case MoveKind::MultiNeighbor:
      break;
  }
  return f(BinsKernel<K, false>{v.weights, v.max_fill, n});
}

// The tsp row's kernels are built in place from the evaluation's view, never
// from a copy of it: a copied view went through memory, and the single-move
// path paid a stalled load for it on every call.
template <class Call, bool Inline = false>
using TspFormula = Formula<Tsp, Call, Inline>;

template <class F>
VORNIK_HOT_INLINE decltype(auto) tsp_row(const Evaluation& e, MoveKind move, F&& f) {
  switch (move) {
    case MoveKind::Reverse:
      // Swap and the symmetric reversal are a few reads: worth inlining.
      if (e.distance_table().symmetric)
        return f(TspFormula<decltype(VORNIK_FORMULA(reverse_sym_delta)), true>{tsp_of(e), {}});
      return f(TspFormula<decltype(VORNIK_FORMULA(reverse_asym_delta))>{tsp_of(e), {}});
    case MoveKind::OrOpt:
      return f(OrOptKernel<Tsp>{tsp_of(e)});
    case MoveKind::Swap:
    case MoveKind::Tsp:
    case MoveKind::MultiNeighbor:
      break;
  }
  return f(TspFormula<decltype(VORNIK_FORMULA(swap_delta)), true>{tsp_of(e), {}});
}

template <class F>
VORNIK_HOT_INLINE decltype(auto) tsp_coords_row(const Evaluation& e, MoveKind move, F&& f) {
  return with_point_rule(e.points().rule,
                         [&]<PointRule Rule>() VORNIK_INLINE_LAMBDA -> decltype(auto) {
                           const auto t = tsp_coords_of<Rule>(e);
                           switch (move) {
                             case MoveKind::Reverse:
                               return f(PointsTourKernel<Rule, true>{t});
                             case MoveKind::OrOpt:
                               return f(OrOptKernel<TspTour<PointDistance<Rule>>>{t});
                             case MoveKind::Swap:
                             case MoveKind::Tsp:
                             case MoveKind::MultiNeighbor:
                               break;
                           }
                           return f(PointsTourKernel<Rule, false>{t});
                         });
}

template <class F>
VORNIK_HOT_INLINE decltype(auto) qap_row(const Evaluation& e, MoveKind move, F&& f) {
  const Qap q = qap_of(e);
  switch (move) {
    case MoveKind::Reverse:
      return f(formula(q, VORNIK_FORMULA(reverse_delta)));
    case MoveKind::OrOpt:
      return f(OrOptKernel<Qap>{q});
    case MoveKind::Swap:
    case MoveKind::Tsp:
    case MoveKind::MultiNeighbor:
      break;
  }
  if (q.flow_symmetric) return f(formula(q, VORNIK_FORMULA(exchange_delta)));
  return f(formula(q, VORNIK_FORMULA(exchange_asym_delta)));
}

template <class F>
VORNIK_HOT_INLINE decltype(auto) qap_full_row(const Evaluation& e, MoveKind move, F&& f) {
  const QapFull q = qap_full_of(e);
  switch (move) {
    case MoveKind::Reverse:
      return f(formula(q, VORNIK_FORMULA(reverse_delta)));
    case MoveKind::OrOpt:
      return f(OrOptKernel<QapFull>{q});
    case MoveKind::Swap:
    case MoveKind::Tsp:
    case MoveKind::MultiNeighbor:
      break;
  }
  if (q.symmetric) return f(formula(q, VORNIK_FORMULA(swap_delta_sym)));
  return f(formula(q, VORNIK_FORMULA(swap_delta_general)));
}

// Calls f(kernel) with the kernel of `move` under `e`. Requires
// e.unchecked_ok(); the kernel then rates any permutation of 0..e.size()-1.
template <class F>
VORNIK_HOT_INLINE decltype(auto) with_kernel(const Evaluation& e, MoveKind move, F&& f) {
  switch (e.kind()) {
    case EvalKind::EmptyBins:
      return bins_row<EvalKind::EmptyBins>(e, move, f);
    case EvalKind::EmptySpace:
      return bins_row<EvalKind::EmptySpace>(e, move, f);
    case EvalKind::EmptySpaceExp:
      return bins_row<EvalKind::EmptySpaceExp>(e, move, f);
    case EvalKind::BinPacking:
      return bins_row<EvalKind::BinPacking>(e, move, f);
    case EvalKind::Tsp:
      return tsp_row(e, move, f);
    case EvalKind::TspCoords:
      return tsp_coords_row(e, move, f);
    case EvalKind::QapFull:
      return qap_full_row(e, move, f);
    case EvalKind::Qap:
    // Never unchecked_ok(), so never here: it has no tables to read.
    case EvalKind::Custom:
      break;
  }
  return qap_row(e, move, f);
}

#undef VORNIK_FORMULA

// For a single move: calls f(kernel) when the cell's kernel is marked
// kInline, otherwise(), an out-of-line call, for every other cell, so that a
// call site built on it stays as short as its cheapest formulas. The cell is
// the one with_kernel chooses. MultiNeighbor and or-opt moves always take
// otherwise().
template <class F, class Otherwise>
VORNIK_HOT_INLINE double with_inline_kernel(const Evaluation& e, MoveKind move, F&& f,
                                            Otherwise&& otherwise) {
  // Only the tsp row has inline cells today.
  if (e.kind() != EvalKind::Tsp || move == MoveKind::MultiNeighbor) return otherwise();
  return tsp_row(e, move, [&](const auto k) VORNIK_INLINE_LAMBDA {
    if constexpr (inline_kernel<decltype(k)>()) {
      return f(k);
    } else {
      return otherwise();
    }
  });
}

}  // namespace vornik::kernels
