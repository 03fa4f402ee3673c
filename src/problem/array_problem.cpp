#include "problem/array_problem.h"

#include <numeric>
#include <string>
#include <utility>

#include "common/failure.h"
#include "problem/kernel_table.h"
#include "problem/or_opt_move.h"
#include "problem/permutation.h"
#include "problem/siphash.h"

namespace vornik {
namespace {

using kernels::Pos;

State identity(std::size_t n) {
  State s(n);
  std::iota(s.begin(), s.end(), Pos{0});
  return s;
}

// Calls f(rate) with rate(i, j) = the delta of move (i, j) of `t`, the
// formula chosen once for the whole neighbourhood by the kernel table. Moves
// come from `t`'s own enumeration, so with t.size() <= n every position lies
// in the state.
template <class F>
decltype(auto) with_rater(const Evaluation& e, const MoveType& t, State& state,
                          std::vector<double>& scratch, CustomRating& custom, F&& f) {
  const CustomObjective* objective = e.custom();
  if (objective != nullptr && !objective->has_delta() && !t.is_multi()) {
    auto rate = [&](Pos i, Pos j) { return custom.rate(*objective, t, Move{i, j}, state); };
    return f(rate);
  }
  if (!e.unchecked_ok() || t.is_multi() || t.size() > state.size()) {
    auto rate = [&](Pos i, Pos j) { return e.delta_eval(Move{i, j}, t, state); };
    return f(rate);
  }
  const Pos* a = state.data();
  return kernels::with_kernel(e, t.kind(), [&](const auto& k) -> decltype(auto) {
    auto rate = kernels::scan_rater(k, a, scratch);
    return f(rate);
  });
}

template <class Rate, class Better>
ScanResult scan_moves(const MoveType& t, double initial, Rate& rate, Better better,
                      RowHook between_rows) {
  // Every enumerated move has j > i >= 0, so j == 0 means none was taken.
  Pos best_i = 0, best_j = 0;
  double best = initial;
  t.for_each_move(
      [&](Pos i, Pos j) VORNIK_INLINE_LAMBDA {
        const double d = rate(i, j);
        if (better(d, best)) {
          best = d;
          best_i = i;
          best_j = j;
        }
      },
      between_rows);
  return ScanResult{Move{best_i, best_j}, best, best_j != 0};
}

}  // namespace

ArrayProblem::ArrayProblem(const MoveType& move_type, const Evaluation& evaluation)
    : evaluation_(evaluation),
      move_type_(move_type),
      state_(identity(evaluation.size())),
      best_state_(state_) {
  move_type_.set_size(evaluation.size());
}

Move ArrayProblem::get_mov() { return move_type_.get_mov(); }

std::vector<Move> ArrayProblem::get_all_mov() const { return move_type_.get_all_mov(); }

void ArrayProblem::do_mov(Move m, const MoveType* move_type) {
  (move_type ? *move_type : move_type_).do_move(state_, m);
}

double ArrayProblem::delta_eval(Move m, const MoveType* move_type) {
  const MoveType& t = move_type ? *move_type : move_type_;
  const Evaluation& e = evaluation_;
  // A cell whose kernel costs a few reads (a tsp exchange or symmetric
  // reversal) is rated right here; every other cell takes one more call, so
  // that this path stays short. The evaluation's size is always the state's.
  if (e.unchecked_ok() && m.i < m.j && m.j < e.size()) {
    const Pos* a = state_.data();
    return kernels::with_inline_kernel(
        e, t.kind(), [a, m](const auto k) VORNIK_INLINE_LAMBDA { return k.delta(a, m.i, m.j); },
        [&] { return delta_general(m, t); });
  }
  return delta_general(m, t);
}

double ArrayProblem::delta_general(Move m, const MoveType& t) {
  const Evaluation& e = evaluation_;
  if (rates_by_value() && !t.is_multi()) return custom_rating_.rate(*e.custom(), t, m, state_);
  const bool fits = t.kind() == MoveKind::OrOpt ? or_opt::fits(m, state_.size())
                                                : m.i < m.j && m.j < state_.size();
  if (e.unchecked_ok() && !t.is_multi() && fits) return e.delta_perm(m, t.kind(), state_);
  return e.delta_eval(m, t, state_);
}

double ArrayProblem::eval() const {
  return evaluation_.unchecked_ok() ? evaluation_.eval_perm(state_) : evaluation_.eval(state_);
}

void ArrayProblem::reset() {
  state_ = identity(state_.size());
  best_state_ = state_;
}

void ArrayProblem::set_best() { best_state_ = state_; }

void ArrayProblem::set_state(State state) {
  state_ = checked_permutation(std::move(state), size());
  best_state_ = state_;
}

std::uint64_t ArrayProblem::hash() const {
  return siphash13_words(static_cast<std::uint32_t>(state_.size()), state_.data(), state_.size());
}

const MoveType& ArrayProblem::get_move_type() const { return move_type_; }

void ArrayProblem::set_move_type(MoveType m) {
  move_type_ = std::move(m);
  move_type_.set_size(size());
}

void ArrayProblem::set_eval_type(Evaluation e) {
  // The state is a permutation of 0..n-1 and every fast path relies on the
  // evaluation having exactly n entries per table.
  if (e.size() != size())
    throw Rejection("evaluation has size " + std::to_string(e.size()) +
                    " but the problem has size " + std::to_string(size()));
  evaluation_ = std::move(e);
}

void ArrayProblem::set_seed(std::uint64_t seed) { move_type_.set_seed(seed); }

ScanResult ArrayProblem::scan(ScanRule rule, double initial, const MoveType* move_type,
                              RowHook between_rows) {
  const MoveType& t = move_type ? *move_type : move_type_;
  return with_rater(evaluation_, t, state_, scratch_, custom_rating_, [&](auto&& rate) {
    switch (rule) {
      case ScanRule::LastMinOrEqual:
        return scan_moves(
            t, initial, rate,
            [](double d, double b) VORNIK_INLINE_LAMBDA { return d <= b || d != d; }, between_rows);
      case ScanRule::LastMaxOrEqual:
        return scan_moves(
            t, initial, rate,
            [](double d, double b) VORNIK_INLINE_LAMBDA { return d >= b || d != d; }, between_rows);
      case ScanRule::LastNotLess:
        return scan_moves(
            t, initial, rate, [](double d, double b) VORNIK_INLINE_LAMBDA { return !(d < b); },
            between_rows);
      case ScanRule::FirstStrictMin:
        break;
    }
    return scan_moves(
        t, initial, rate, [](double d, double b) VORNIK_INLINE_LAMBDA { return d < b; },
        between_rows);
  });
}

void ArrayProblem::delta_all(std::vector<double>& out, RowHook between_rows) {
  const MoveType& t = move_type_;
  // A MultiNeighbor fails here, as its get_all_mov would.
  if (t.is_multi()) t.for_each_move([](Pos, Pos) {});
  out.resize(t.move_count());
  with_rater(evaluation_, t, state_, scratch_, custom_rating_, [&](auto&& rate) {
    double* d = out.data();
    t.for_each_move([&](Pos i, Pos j) VORNIK_INLINE_LAMBDA { *d++ = rate(i, j); }, between_rows);
  });
}

std::uint64_t ArrayProblem::hash_after(Move m) {
  move_type_.do_move(state_, m);
  const std::uint64_t h = hash();
  move_type_.undo_move(state_, m);
  return h;
}

std::uint32_t ArrayProblem::size() const { return static_cast<std::uint32_t>(state_.size()); }

}  // namespace vornik
