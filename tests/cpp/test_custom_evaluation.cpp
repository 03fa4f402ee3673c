// The custom evaluation kind in the core: its moves rated by the objective's
// own delta or by the change of its value (one value call per rated move, on
// a copy, so that a failing objective leaves the state alone), against the
// built-in tour kind on the same integer table, and its saved form.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/failure.h"
#include "problem/array_problem.h"
#include "problem/custom_objective.h"
#include "serial/saved.h"

namespace vornik {
namespace {

const Matrix kTable{{0, 3, 4, 2, 7, 5}, {3, 0, 4, 6, 3, 9}, {4, 4, 0, 5, 8, 1},
                    {2, 6, 5, 0, 6, 4}, {7, 3, 8, 6, 0, 2}, {5, 9, 1, 4, 2, 0}};
constexpr std::uint32_t kN = 6;

// A tour over kTable that counts its calls and fails on request.
class TourObjective final : public CustomObjective {
 public:
  explicit TourObjective(bool with_delta)
      : CustomObjective(value_of, this, with_delta ? delta_of : nullptr, this) {}
  std::string saved_form() const override { return "tour"; }

  mutable int value_calls = 0;
  mutable int delta_calls = 0;
  mutable int fail_at = -1;  // the value call that throws
  mutable std::vector<std::uint32_t> kinds;

 private:
  static double length(const std::uint32_t* s, std::uint32_t n) {
    double total = 0.0;
    for (std::uint32_t k = 0; k + 1 < n; ++k) total = total + kTable[s[k]][s[k + 1]];
    return total + kTable[s[n - 1]][s[0]];
  }
  static double value_of(const std::uint32_t* s, std::uint32_t n, void* context) {
    auto& self = *static_cast<TourObjective*>(context);
    if (self.value_calls++ == self.fail_at) throw std::runtime_error("objective failed");
    return length(s, n);
  }
  // Knows only the move kinds through their codes, as a user's callback does.
  static double delta_of(const std::uint32_t* s, std::uint32_t n, std::uint32_t kind,
                         std::uint32_t i, std::uint32_t j, void* context) {
    auto& self = *static_cast<TourObjective*>(context);
    ++self.delta_calls;
    self.kinds.push_back(kind);
    State t(s, s + n);
    const MoveKind k = kind == 1 ? MoveKind::Reverse : kind == 3 ? MoveKind::OrOpt : MoveKind::Swap;
    MoveType::simple(k, Xoshiro128pp::from_seed(1)).do_move(t, Move{i, j});
    return length(t.data(), n) - length(s, n);
  }
};

MoveType seeded(MoveKind kind) {
  MoveType m = MoveType::simple(kind, Xoshiro128pp::from_seed(3));
  m.set_size(kN);
  return m;
}

class CustomKinds : public ::testing::TestWithParam<std::tuple<MoveKind, bool>> {};

TEST_P(CustomKinds, EveryMoveIsRatedAsTheBuiltInTourKindRatesIt) {
  const auto [kind, with_delta] = GetParam();
  auto objective = std::make_shared<TourObjective>(with_delta);
  ArrayProblem custom(seeded(kind), Evaluation::custom(kN, objective));
  ArrayProblem builtin(seeded(kind), Evaluation::tsp(kTable));
  const State start{3, 1, 5, 0, 4, 2};
  custom.set_state(start);
  builtin.set_state(start);
  std::vector<double> a, b;
  custom.delta_all(a);
  builtin.delta_all(b);
  EXPECT_EQ(a, b);
  for (const Move m : custom.get_all_mov()) EXPECT_EQ(custom.delta_eval(m), builtin.delta_eval(m));
  const ScanResult x = custom.scan(ScanRule::FirstStrictMin, 0.0);
  const ScanResult y = builtin.scan(ScanRule::FirstStrictMin, 0.0);
  EXPECT_EQ(x.move, y.move);
  EXPECT_EQ(x.delta, y.delta);
  EXPECT_EQ(custom.state(), start);
  EXPECT_EQ(custom.eval(), builtin.eval());
  if (with_delta) {
    const std::uint32_t code = custom_move_code(kind);
    for (std::uint32_t k : objective->kinds) EXPECT_EQ(k, code);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CustomKinds,
                         ::testing::Combine(::testing::Values(MoveKind::Swap, MoveKind::Reverse,
                                                              MoveKind::Tsp, MoveKind::OrOpt),
                                            ::testing::Bool()));

TEST(CustomRating, OneValueCallPerRatedMoveAndTheAppliedMoveIsKnown) {
  auto objective = std::make_shared<TourObjective>(false);
  ArrayProblem p(seeded(MoveKind::Swap), Evaluation::custom(kN, objective));
  std::vector<double> deltas;
  p.delta_all(deltas);
  const int moves = static_cast<int>(deltas.size());
  EXPECT_EQ(objective->value_calls, moves + 1);  // the state's own value once
  // A move rated and then made: the next rating knows the new state's value.
  objective->value_calls = 0;
  p.delta_eval(Move{1, 4});
  p.do_mov(Move{1, 4});
  p.delta_eval(Move{0, 2});
  EXPECT_EQ(objective->value_calls, 2);
}

TEST(CustomRating, AFailingObjectiveLeavesTheStateAsItWas) {
  auto objective = std::make_shared<TourObjective>(false);
  ArrayProblem p(seeded(MoveKind::Reverse), Evaluation::custom(kN, objective));
  const State start{2, 0, 4, 1, 5, 3};
  p.set_state(start);
  objective->fail_at = 7;
  std::vector<double> deltas;
  EXPECT_THROW(p.delta_all(deltas), std::runtime_error);
  EXPECT_EQ(p.state(), start);
  objective->fail_at = -1;
  p.delta_all(deltas);  // and the next scan works
  ArrayProblem builtin(seeded(MoveKind::Reverse), Evaluation::tsp(kTable));
  builtin.set_state(start);
  std::vector<double> reference;
  builtin.delta_all(reference);
  EXPECT_EQ(deltas, reference);
}

TEST(CustomEvaluation, CheckedDeltaOfAMoveThatDoesNotFitGoesByValueAndRestores) {
  auto objective = std::make_shared<TourObjective>(true);
  const Evaluation e = Evaluation::custom(kN, objective);
  EXPECT_FALSE(e.unchecked_ok());
  State s{0, 1, 2, 3, 4, 5};
  const MoveType swap = seeded(MoveKind::Swap);
  // (4, 1): an exchange given the other way round, rated by the value.
  const double d = e.delta_eval(Move{4, 1}, swap, s);
  EXPECT_EQ(objective->delta_calls, 0);
  EXPECT_EQ(d, e.delta_eval(Move{1, 4}, swap, s));
  EXPECT_EQ(s, (State{0, 1, 2, 3, 4, 5}));
  EXPECT_THROW(e.delta_eval(Move{1, 9}, swap, s), InternalFailure);
  EXPECT_EQ(s, (State{0, 1, 2, 3, 4, 5}));
}

TEST(CustomEvaluation, SavedFormGoesThroughTheInstalledLoader) {
  auto objective = std::make_shared<TourObjective>(true);
  const std::string bytes = serial::to_bytes(Evaluation::custom(kN, objective));
  EXPECT_NE(bytes.find("tour"), std::string::npos);
  EXPECT_THROW(serial::evaluation_from_bytes(bytes), Rejection);  // no loader yet
  install_custom_objective_loader(
      [](std::string_view saved) -> std::shared_ptr<const CustomObjective> {
        if (saved != "tour") throw Rejection("unknown");
        return std::make_shared<TourObjective>(true);
      });
  const Evaluation back = serial::evaluation_from_bytes(bytes);
  install_custom_objective_loader(nullptr);
  EXPECT_EQ(back.kind(), EvalKind::Custom);
  EXPECT_EQ(back.size(), kN);
  EXPECT_EQ(back.eval(State{0, 1, 2, 3, 4, 5}),
            Evaluation::tsp(kTable).eval(State{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace vornik
