/*
 * Checks the variable neighbourhood search in two ways: against a plain re-enactment on random
 * instances, and against small instances whose log rows can be worked out by hand. A test builds a
 * problem, wraps it in a search with a termination criterion and a direction, runs it under the
 * handle's lock, and compares the logged rows, the neighbourhood reached and sometimes the
 * problem's final state. The neighbourhood index belongs to the search and outlives a run, a reset
 * and a change of problem, so the order of runs within a test matters.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>

#include "local_search/vns/variable_neighborhood.h"
#include "test_searches_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using TF = TerminationFunction;

// The handle is what runs the search under its lock; the raw pointer reaches the same object for
// current_neighborhood(), which the tests call outside the lock. It is valid only while a handle
// keeps the search alive.
struct Vns {
  LocalSearchHandle handle;
  VariableNeighborhood* search;
};

Vns vns(const ProblemHandle& p, const TF& t, bool minimize) {
  auto s = std::make_unique<VariableNeighborhood>(p, t, minimize);
  // The pointer has to be taken before the move, which leaves s null.
  VariableNeighborhood* raw = s.get();
  return {make_search(std::move(s)), raw};
}

RunLog run(const Vns& v, bool log = true) {
  // An InternalFailure thrown inside the lambda passes through with_lock to the caller and leaves
  // the handle broken, which the out-of-range test relies on.
  return v.handle.with_lock([&](LocalSearch& x) {
    RunControl unwatched;
    return x.run(log, unwatched);
  });
}

// Value F[a0][a1]: only exchanges that move the element at position 0 can
// lower it, from 5 to 1 by the swap (0, 2). The tsp kind, which keeps
// position 0, finds nothing.
Evaluation only_position_zero_helps() {
  return Evaluation::qap({{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
                         {{0, 5, 5, 5}, {5, 0, 1, 5}, {5, 1, 0, 5}, {5, 5, 5, 0}});
}

MoveType tsp_tsp_swap() {
  return multi({simple(MoveKind::Tsp), simple(MoveKind::Tsp), simple(MoveKind::Swap)});
}

// The search by hand, neighbourhood by neighbourhood.
std::vector<Row> oracle_vns(Problem& p, bool minimize, std::uint32_t& neighbourhood) {
  // The start is logged as iteration 0 before anything is explored, so a run whose first iteration
  // improves has two rows numbered 0. The index is taken by reference and not set to 0 here: the
  // caller chooses where to start and reads back where the walk ended.
  double best = p.eval();
  std::vector<Row> rows{{best, best, 0}};
  std::uint64_t i = 0;
  const MoveType& own = p.get_move_type();
  for (;;) {
    const MoveType& nb = own.is_multi() ? own.members()[neighbourhood] : own;
    double best_delta = minimize ? DBL_MAX : -DBL_MAX;
    Move chosen{0, 0};
    for (Move m : nb.get_all_mov()) {
      const double d = p.delta_eval(m, &nb);
      // Minimising, this reads d < best_delta, so the first of equal deltas is kept. Maximising,
      // it reads !(d < best_delta), so an equal or NaN delta also takes the place and the last of
      // equals wins.
      if ((d < best_delta) != !minimize) {
        best_delta = d;
        chosen = m;
      }
    }
    // With no moves best_delta keeps its start value. For a best of 3, 3 + DBL_MAX rounds to
    // DBL_MAX, which is not below 3, so an empty neighbourhood counts as one without improvement.
    // A NaN candidate fails both comparisons below and ends the same way.
    const double candidate = best + best_delta;
    if (minimize ? candidate < best : candidate > best) {
      p.do_mov(chosen, &nb);
      rows.push_back({candidate, candidate, i});
      best = candidate;
    } else {
      // Leaving here skips ++i, so the last fruitless exploration is not counted, whereas a switch
      // to the next neighbourhood is. After an improvement the index stays where it is; it does
      // not go back to 0.
      if (!own.is_multi() || neighbourhood + 1 >= own.members().size()) break;
      ++neighbourhood;
    }
    ++i;
  }
  rows.push_back({best, best, i});
  return rows;
}

TEST(VariableNeighborhoodTest, MatchesTheSearchByHandOnRandomInstances) {
  std::mt19937_64 rng(31337);
  const MoveKind kinds[] = {MoveKind::Swap, MoveKind::Reverse, MoveKind::Tsp};
  for (int trial = 0; trial < 90; ++trial) {
    // Sizes run from 3 to 9. Every third trial maximises, and those not divisible by 3 use tours.
    // The 0.1 goes to the odd tour trials, which include both directions: trial 1 minimises and
    // trial 5 maximises.
    const std::uint32_t n = 3 + trial % 7;
    const bool minimize = trial % 3 != 2;
    std::vector<MoveType> members;
    for (int k = 0; k < 1 + trial % 3; ++k) members.push_back(simple(kinds[(trial + k) % 3]));
    // Every fifth trial uses a plain move type, and trials such as 0 use a list of one, so both
    // forms without a next neighbourhood are covered.
    const MoveType m = trial % 5 == 4 ? simple(kinds[trial % 3]) : multi(members);
    const Evaluation e =
        trial % 3 == 0
            ? random_qap(rng, n)
            : random_tour(rng, n, trial % 2 == 0, trial % 6 == 1 || trial % 6 == 5 ? 0.1 : 0, 3);
    ProblemHandle p = make_problem(m, e);
    // The oracle applies its moves to its own problem, so the two final states can be compared by
    // hash.
    ArrayProblem reference(m, e);
    std::uint32_t neighbourhood = 0;
    const auto want = oracle_vns(reference, minimize, neighbourhood);
    Vns v = vns(p, TF::always_true(), minimize);
    const RunLog log = run(v);
    EXPECT_TRUE(rows_equal(rows_of(log), want)) << "trial " << trial;
    EXPECT_EQ(hash_of(p), reference.hash()) << "trial " << trial;
    EXPECT_EQ(v.search->current_neighborhood(), neighbourhood) << "trial " << trial;
    EXPECT_TRUE(elapsed_never_decreases(log));
  }
}

// Maximising, a NaN delta takes the place, and since nothing compares less
// than NaN every later move takes it over again: the first swap here meets the
// NaN edge (0, 2), and the last swap, which worsens the tour by 16, is chosen.
TEST(VariableNeighborhoodTest, MaximisingLetsEveryMoveAfterANaNTakeThePlace) {
  const double nan = std::nan("");
  const Evaluation e = Evaluation::tsp(
      {{0, 1, nan, 9, 1}, {1, 0, 1, 1, 1}, {nan, 1, 0, 1, 9}, {9, 1, 1, 0, 1}, {1, 1, 9, 1, 0}});
  ProblemHandle p = make_problem(MoveKind::Swap, e);
  ArrayProblem reference(simple(MoveKind::Swap), e);
  std::uint32_t neighbourhood = 0;
  const auto want = oracle_vns(reference, false, neighbourhood);
  ASSERT_GE(want.size(), 3u);
  // The start 0-1-2-3-4 has length 5. Swapping the last two positions gives 0-1-2-4-3 with 1 + 1 +
  // 9 + 1 + 9 = 21. The size check before this ensures that row 1 is a move and not the closing
  // row.
  EXPECT_EQ(want[1].best, 21.0);
  EXPECT_TRUE(rows_equal(rows_of(run(vns(p, TF::always_true(), false))), want));
}

TEST(VariableNeighborhoodTest, WalksOnToTheOnlyNeighbourhoodThatImprovesAndStaysThere) {
  ProblemHandle p = make_problem(tsp_tsp_swap(), only_position_zero_helps());
  Vns v = vns(p, TF::always_true(), true);
  // Two switches (iterations 0 and 1), a move in iteration 2, and the last,
  // fruitless exploration uncounted.
  EXPECT_TRUE(rows_equal(rows_of(run(v)), {{5, 5, 0}, {1, 1, 2}, {1, 1, 3}}));
  EXPECT_EQ(v.search->current_neighborhood(), 2u);

  // After a reset the next run starts in the third neighbourhood.
  v.handle.with_lock([](LocalSearch& x) { x.reset(); });
  EXPECT_TRUE(rows_equal(rows_of(run(v)), {{5, 5, 0}, {1, 1, 0}, {1, 1, 1}}));
  EXPECT_EQ(v.search->current_neighborhood(), 2u);
  // Without logging only the closing row is returned. With no reset in between, the run starts
  // from the value 1 already reached and finds nothing better.
  EXPECT_TRUE(rows_equal(rows_of(run(v, false)), {{1, 1, 0}}));
}

TEST(VariableNeighborhoodTest, TiesKeepTheFirstWhenMinimisingAndTheLastWhenMaximising) {
  for (const bool minimize : {true, false}) {
    const Evaluation e = tied_square(minimize ? 5 : -3);
    ProblemHandle p = make_problem(MoveKind::Swap, e);
    const double start = minimize ? 8 : 0;
    EXPECT_TRUE(rows_equal(rows_of(run(vns(p, TF::max_iterations(1), minimize))),
                           {{start, start, 0}, {4, 4, 0}, {4, 4, 1}}));
    // Both directions end at 4 whichever of the tied moves is taken, so the rows cannot tell them
    // apart; the hash of the final state can.
    const Move applied = minimize ? Move{0, 3} : Move{1, 2};
    EXPECT_EQ(hash_of(p), hash_after_moves(MoveKind::Swap, e, {applied}));
  }
}

TEST(VariableNeighborhoodTest, EmptyNeighbourhoodsAreWalkedThrough) {
  const Evaluation one_city = Evaluation::tsp({{3}});
  const MoveType three =
      multi({simple(MoveKind::Swap), simple(MoveKind::Swap), simple(MoveKind::Reverse)});
  {
    ProblemHandle p = make_problem(three, one_city);
    Vns v = vns(p, TF::always_true(), true);
    // Iterations 0 and 1 each switch away from a neighbourhood without moves, and the third ends
    // the run at 2.
    EXPECT_TRUE(rows_equal(rows_of(run(v)), {{3, 3, 0}, {3, 3, 2}}));
    EXPECT_EQ(v.search->current_neighborhood(), 2u);
  }
  {
    // Maximising, the criterion is told the candidate 3 - DBL_MAX, which
    // rounds to must_improve's own start and so is no improvement: the run
    // stops after one switch.
    ProblemHandle p = make_problem(three, one_city);
    Vns v = vns(p, TF::must_improve(), false);
    EXPECT_TRUE(rows_equal(rows_of(run(v)), {{3, 3, 0}, {3, 3, 1}}));
    EXPECT_EQ(v.search->current_neighborhood(), 1u);
  }
  {
    ProblemHandle p = make_problem(MoveKind::Swap, one_city);
    // A plain move type has no next neighbourhood, so the run ends within iteration 0.
    EXPECT_TRUE(rows_equal(rows_of(run(vns(p, TF::always_true(), true))), {{3, 3, 0}, {3, 3, 0}}));
  }
}

TEST(VariableNeighborhoodTest, MustImproveStopsAtTheFirstNonImprovingCandidate) {
  ProblemHandle p = make_problem(tsp_tsp_swap(), only_position_zero_helps());
  Vns v = vns(p, TF::must_improve(), true);
  // 5 improves on the criterion's start, the second 5 does not: the third
  // neighbourhood is reached but never explored.
  EXPECT_TRUE(rows_equal(rows_of(run(v)), {{5, 5, 0}, {5, 5, 2}}));
  EXPECT_EQ(v.search->current_neighborhood(), 2u);
  // The third neighbourhood holds the swap that would lower the value to 1, so an unchanged 5
  // confirms that it was not explored.
  EXPECT_EQ(eval_of(p), 5.0);
}

TEST(VariableNeighborhoodTest, NoIterationUnderMaxIterationsZero) {
  ProblemHandle p = make_problem(tsp_tsp_swap(), only_position_zero_helps());
  Vns v = vns(p, TF::max_iterations(0), true);
  // The start row and the closing row are logged even when no iteration is allowed.
  EXPECT_TRUE(rows_equal(rows_of(run(v)), {{5, 5, 0}, {5, 5, 0}}));
  EXPECT_TRUE(rows_equal(rows_of(run(v, false)), {{5, 5, 0}}));
}

TEST(VariableNeighborhoodTest, CallsOnTheProblemFollowTheRunFrame) {
  Recorded r = recorded_problem(multi({simple(MoveKind::Tsp), simple(MoveKind::Swap)}),
                                only_position_zero_helps());
  run(vns(r.handle, TF::always_true(), true));
  // The first scan is the Tsp neighbourhood, which finds nothing; the second is Swap, whose move
  // is applied and recorded as best; the third is Swap again, now fruitless, and ends the run.
  const std::vector<std::string> want{"eval",   "set_best", "scan", "scan",
                                      "do_mov", "set_best", "scan"};
  EXPECT_EQ(*r.calls, want);
}

TEST(VariableNeighborhoodTest, NeighbourhoodOutOfRangeFailsAtTheFirstIteration) {
  ProblemHandle p = make_problem(tsp_tsp_swap(), only_position_zero_helps());
  Vns v = vns(p, TF::always_true(), true);
  run(v);
  ASSERT_EQ(v.search->current_neighborhood(), 2u);
  // Two members allow the indexes 0 and 1, while the search still holds 2 from its run on the
  // longer list. The failure breaks the search and the new problem alike.
  ProblemHandle shorter =
      make_problem(multi({simple(MoveKind::Swap), simple(MoveKind::Swap)}), five_cities());
  v.handle.with_lock([&](LocalSearch& x) { x.set_problem(shorter); });
  EXPECT_EQ(v.search->current_neighborhood(), 2u);
  EXPECT_THROW(run(v), InternalFailure);
  EXPECT_TRUE(v.handle.broken());
  EXPECT_TRUE(shorter.broken());

  // An empty list fails only once an iteration starts.
  ProblemHandle none = make_problem(multi({}), five_cities());
  EXPECT_TRUE(
      rows_equal(rows_of(run(vns(none, TF::max_iterations(0), true))), {{25, 25, 0}, {25, 25, 0}}));
  EXPECT_THROW(run(vns(none, TF::always_true(), true)), InternalFailure);
}

TEST(VariableNeighborhoodTest, SetProblemNeitherLocksNorChecks) {
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  Vns v = vns(p, TF::max_iterations(0), true);
  // Even a broken problem is taken; only a run would notice.
  ProblemHandle broken = make_problem(MoveKind::Swap, five_cities());
  EXPECT_THROW(broken.with_lock([](Problem&) { throw InternalFailure("boom"); }), InternalFailure);
  v.handle.with_lock([&](LocalSearch& x) { x.set_problem(broken); });
  EXPECT_FALSE(v.handle.broken());
  // No iteration is allowed, so the failure cannot come from exploring a neighbourhood; the run
  // already fails on reaching the broken problem.
  EXPECT_THROW(run(v), InternalFailure);
}

}  // namespace
}  // namespace vornik
