/*
 * Checks the steepest descent against a descent written out by hand and against small instances
 * whose results can be worked out on paper. A test builds a problem handle, wraps it in a search
 * with descent(), runs it through run() and compares the log rows with the expected ones. The
 * search and the test share the problem behind the handle, so its value and hash after the run
 * show where the search stopped. oracle_descent() moves the problem it is given, so it gets a
 * separate ArrayProblem built from the same evaluation.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>

#include "local_search/steepest_descent/steepest_descent.h"
#include "test_searches_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using TF = TerminationFunction;

// The search works on the problem behind p, not on a copy, so a test can read the end state
// through p after the run.
LocalSearchHandle descent(const ProblemHandle& p, const TF& t, bool minimize) {
  return make_search(std::make_unique<SteepestDescent>(p, t, minimize));
}

// Twelve cities at random distances 0..20: long descents either way.
Evaluation twelve_cities() {
  // The generator is seeded anew in each call, so two calls give the same table. Tests build a
  // problem and its reference from separate calls and count on this.
  std::mt19937_64 rng(12);
  return random_tour(rng, 12, true, 0, 20);
}

// Holds the search's lock for the whole run. Nothing is reset beforehand, so a second run on the
// same handle starts where the first one stopped.
RunLog run(const LocalSearchHandle& s, bool log = true) {
  return s.with_lock([&](LocalSearch& x) {
    RunControl unwatched;
    return x.run(log, unwatched);
  });
}

// The descent by hand: list every move, rate each, keep the last of the best
// (or a NaN), apply it while it strictly improves. Returns the rows a logged
// run writes.
std::vector<Row> oracle_descent(Problem& p, bool minimize) {
  // The value is evaluated once and then carried forward by adding deltas. A recorded run of the
  // search shows a single eval too, so both sides add up the same way.
  double current = p.eval();
  std::vector<Row> rows{{current, current, 0}};
  std::uint64_t i = 0;
  for (;;) {
    // The starting delta is the worst finite one, so the first ordinary delta replaces it. If no
    // moves are listed it stays, and the candidate becomes current plus or minus DBL_MAX.
    double best = minimize ? DBL_MAX : -DBL_MAX;
    Move chosen{0, 0};
    for (Move m : p.get_all_mov()) {
      const double d = p.delta_eval(m);
      // Equality is included, so the later of two equal deltas wins. A NaN is taken as soon as it
      // appears; ordinary deltas then compare false against it, so only a later NaN can displace
      // it.
      if ((minimize ? d <= best : d >= best) || std::isnan(d)) {
        best = d;
        chosen = m;
      }
    }
    const double candidate = current + best;
    // Negated, rather than written as the opposite comparison, so that a NaN candidate also ends
    // the descent. An equal value ends it too, which prevents endless moves on a plateau.
    if (!(minimize ? candidate < current : candidate > current)) {
      // The closing row differs from the move rows: best holds the value kept, current the
      // candidate turned down, and i the number of moves made. The rejected move is not applied to
      // p.
      rows.push_back({current, candidate, i});
      return rows;
    }
    p.do_mov(chosen);
    rows.push_back({candidate, candidate, i});
    ++i;
    current = candidate;
  }
}

TEST(SteepestDescentTest, MatchesTheBruteForceDescentOnRandomInstances) {
  std::mt19937_64 rng(20240611);
  const MoveKind kinds[] = {MoveKind::Swap, MoveKind::Reverse, MoveKind::Tsp};
  for (int trial = 0; trial < 120; ++trial) {
    // The remainders mix size, move kind, goal and instance. Trial 7, for example, gives 10
    // cities, Reverse, maximising, and an asymmetric tour in which about a tenth of the distances
    // are NaN.
    const std::uint32_t n = 3 + trial % 8;
    const MoveKind kind = kinds[trial % 3];
    const bool minimize = trial % 4 != 3;
    Evaluation e = trial % 5 == 0   ? random_qap(rng, n)
                   : trial % 5 == 1 ? random_bins(rng, n)
                                    : random_tour(rng, n, trial % 2 == 0, trial % 7 == 0 ? 0.1 : 0);
    ProblemHandle p = make_problem(kind, e);
    ArrayProblem reference(simple(kind), e);
    const std::vector<Row> want = oracle_descent(reference, minimize);
    const RunLog log = run(descent(p, TF::always_true(), minimize));
    EXPECT_TRUE(rows_equal(rows_of(log), want)) << "trial " << trial;
    // Different states can have the same value, so equal rows alone would not prove that the same
    // moves were chosen. The hash compares the states reached.
    EXPECT_EQ(hash_of(p), reference.hash()) << "trial " << trial;
    EXPECT_TRUE(elapsed_never_decreases(log));
  }
}

TEST(SteepestDescentTest, RowsOfADescentToALocalOptimum) {
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  ArrayProblem reference(simple(MoveKind::Swap), five_cities());
  const RunLog log = run(descent(p, TF::always_true(), true));
  const auto rows = rows_of(log);
  // A start row, at least one move and the closing row; the indexing from the end relies on this.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_TRUE(same_value(rows.front().best, 25.0));
  EXPECT_EQ(rows.front().iteration, 0u);
  // Inside the loop: the new value twice, iterations counted from 0.
  for (std::size_t k = 1; k + 1 < rows.size(); ++k) {
    EXPECT_EQ(rows[k].best, rows[k].current);
    EXPECT_LT(rows[k].best, rows[k - 1].best);
    EXPECT_EQ(rows[k].iteration, k - 1);
  }
  // The final row: the current value and the rejected candidate.
  const Row last = rows.back();
  EXPECT_EQ(last.best, rows[rows.size() - 2].best);
  EXPECT_GE(last.current, last.best);
  // The closing row counts the moves made: with 5 rows there are 3 moves, numbered 0 to 2, and the
  // last row says 3.
  EXPECT_EQ(last.iteration, rows.size() - 2);
  EXPECT_EQ(eval_of(p), last.best);
}

TEST(SteepestDescentTest, SecondRunWithoutResetStartsAtTheLocalOptimum) {
  ProblemHandle p = make_problem(MoveKind::Reverse, five_cities());
  LocalSearchHandle s = descent(p, TF::always_true(), true);
  const auto first = rows_of(run(s));
  const auto second = rows_of(run(s));
  // At a local optimum the first scan already finds no improving move, so only the start row and
  // the closing row are written.
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].best, first.back().best);
  EXPECT_EQ(second[1].best, first.back().best);
  EXPECT_EQ(second[1].iteration, 0u);
  // The rejected candidate is reported again, not improved on.
  EXPECT_EQ(second[1].current, first.back().current);
}

TEST(SteepestDescentTest, TiesGoToTheLastMoveListed) {
  for (const bool minimize : {true, false}) {
    // Minimising, both tied swaps gain 4; maximising (far = -3), both add 4.
    const Evaluation e = tied_square(minimize ? 5 : -3);
    ProblemHandle p = make_problem(MoveKind::Swap, e);
    // One move is enough to expose the choice. When the limit ends the run, the closing row
    // repeats the current value, as no candidate was rejected.
    const auto rows = rows_of(run(descent(p, TF::max_iterations(1), minimize)));
    const double start = minimize ? 8 : 0;
    // For far = 5 the start is 5 + 1 + 1 + 1 = 8, then 8 + (1 - 5) = 4. For far = -3 it is 0, then
    // 0 + (1 + 3) = 4. Either tied swap gives these rows, so the hash has to tell them apart.
    EXPECT_TRUE(rows_equal(rows, {{start, start, 0}, {4, 4, 0}, {4, 4, 1}}));
    // (0, 3) comes first in the list, (1, 2) last.
    EXPECT_EQ(hash_of(p), hash_after_moves(MoveKind::Swap, e, {{1, 2}}));
  }
}

TEST(SteepestDescentTest, EqualBestMoveEndsTheRunInBothDirections) {
  // Equal weights: every move leaves the value as it is.
  const Evaluation e = Evaluation::empty_bins({3, 3, 3, 3}, 7);
  for (const bool minimize : {true, false}) {
    ProblemHandle p = make_problem(MoveKind::Swap, e);
    // The criterion does not stop this run; only the strict comparison does. Accepting a delta of
    // 0 would keep swapping equal weights forever.
    const auto rows = rows_of(run(descent(p, TF::always_true(), minimize)));
    EXPECT_TRUE(rows_equal(rows, {{1, 1, 0}, {1, 1, 0}}));
    EXPECT_EQ(hash_of(p), hash_after_moves(MoveKind::Swap, e, {}));
  }
}

TEST(SteepestDescentTest, EmptyNeighbourhoodReportsTheUntouchedStartingDelta) {
  const Evaluation one_city = Evaluation::tsp({{3}});
  for (const bool minimize : {true, false}) {
    ProblemHandle p = make_problem(MoveKind::Swap, one_city);
    const auto rows = rows_of(run(descent(p, TF::always_true(), minimize)));
    // The 3 is lost in rounding, so the candidates are DBL_MAX and -DBL_MAX. Neither improves on 3
    // in its direction, and the run ends.
    const double candidate = minimize ? 3 + DBL_MAX : 3 - DBL_MAX;
    EXPECT_TRUE(rows_equal(rows, {{3, 3, 0}, {3, candidate, 0}}));
  }
}

TEST(SteepestDescentTest, MaxIterationsLimitsTheMovesApplied) {
  for (const std::uint32_t k : {0u, 1u, 2u}) {
    ProblemHandle p = make_problem(MoveKind::Swap, twelve_cities());
    ArrayProblem reference(simple(MoveKind::Swap), twelve_cities());
    const auto full = oracle_descent(reference, true);
    ASSERT_GT(full.size(), 4u);  // the descent needs more than two moves
    const auto rows = rows_of(run(descent(p, TF::max_iterations(k), true)));
    // One start row, k move rows and the closing row. Index k is therefore the last move, or the
    // start when k is 0, and the same index in the oracle's rows holds the value after k moves.
    ASSERT_EQ(rows.size(), k + 2);
    const double reached = rows[k].best;
    EXPECT_EQ(rows.back().best, reached);
    EXPECT_EQ(rows.back().current, reached);
    EXPECT_EQ(rows.back().iteration, k);
    EXPECT_EQ(reached, full[k].best);
    EXPECT_EQ(eval_of(p), reached);
  }
}

TEST(SteepestDescentTest, WithoutLogOnlyTheFinalRow) {
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  ArrayProblem reference(simple(MoveKind::Swap), five_cities());
  const auto want = oracle_descent(reference, true);
  const auto rows = rows_of(run(descent(p, TF::always_true(), true), false));
  // Turning the log off drops the start and move rows but leaves the closing row just as a logged
  // run writes it.
  EXPECT_TRUE(rows_equal(rows, {want.back()}));
}

TEST(SteepestDescentTest, CallsOnTheProblemFollowTheRunFrame) {
  Recorded r = recorded_problem(simple(MoveKind::Swap), tied_square(5));
  // The value goes from 8 to 4 in one move. Four edges of length 1 cannot be improved, so the
  // second scan ends the run.
  run(descent(r.handle, TF::always_true(), true));
  // The start recorded as the best, then one scan per iteration, one do_mov
  // and set_best per applied move.
  const std::vector<std::string> want{"eval", "set_best", "scan", "do_mov", "set_best", "scan"};
  EXPECT_EQ(*r.calls, want);
}

TEST(SteepestDescentTest, SetTerminationKeepsTheCriterionsOwnGoal) {
  // A maximising descent given must_improve through set_termination: the
  // criterion compares in the minimising sense, so the second (larger)
  // candidate stops the run after that move.
  const Evaluation e = twelve_cities();
  ProblemHandle p = make_problem(MoveKind::Swap, e);
  ArrayProblem reference(simple(MoveKind::Swap), e);
  const auto full = oracle_descent(reference, false);
  ASSERT_GT(full.size(), 4u);  // a free run makes at least three moves
  LocalSearchHandle s = descent(p, TF::always_true(), false);
  // Set this way, the criterion does not take over the search's maximising goal. Given to the
  // constructor, as at the end of this test, it does.
  s.with_lock([](LocalSearch& x) { x.set_termination(TF::must_improve()); });
  const auto rows = rows_of(run(s));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.back().iteration, 2u);
  EXPECT_EQ(rows.back().best, full[2].best);

  // Built with the goal, the same criterion lets the descent finish.
  p.with_lock([](Problem& q) { q.reset(); });
  // The reset before this run is needed: the stopped run left p two moves along, while full begins
  // at the start tour.
  const auto free = rows_of(run(descent(p, TF::must_improve(), false)));
  EXPECT_TRUE(rows_equal(free, full));
}

TEST(SteepestDescentTest, ResetReturnsTheSharedProblemToItsStart) {
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  LocalSearchHandle s = descent(p, TF::always_true(), true);
  run(s);
  // Without this check a descent that made no move would pass the test, and the reset would prove
  // nothing.
  EXPECT_NE(eval_of(p), 25.0);
  s.with_lock([](LocalSearch& x) { x.reset(); });
  EXPECT_EQ(eval_of(p), 25.0);
}

TEST(SteepestDescentTest, MultiNeighborIsRefusedBySetProblemAndBreaksBothHandles) {
  ProblemHandle held = make_problem(MoveKind::Swap, five_cities());
  ProblemHandle multi_problem =
      make_problem(multi({simple(MoveKind::Swap), simple(MoveKind::Reverse)}), five_cities());
  LocalSearchHandle s = descent(held, TF::always_true(), true);
  try {
    // The exception passes through the locks of the search and of the new problem, so both are
    // marked broken. The problem held so far takes no part and stays intact.
    s.with_lock([&](LocalSearch& x) { x.set_problem(multi_problem); });
    FAIL() << "set_problem accepted a MultiNeighbor";
  } catch (const InternalFailure& f) {
    EXPECT_STREQ(f.what(), "Can't use multiNeighbor in Steepest Descent");
  }
  EXPECT_TRUE(s.broken());
  EXPECT_TRUE(multi_problem.broken());
  EXPECT_FALSE(held.broken());
  // A broken search handle refuses to run, even though the problem it holds is not broken.
  EXPECT_THROW(run(s), InternalFailure);
}

TEST(SteepestDescentTest, MultiNeighborGivenToTheConstructorFailsInTheRun) {
  ProblemHandle p =
      make_problem(multi({simple(MoveKind::Swap), simple(MoveKind::Reverse)}), five_cities());
  // Construction succeeds with this move type. The failure comes when the run asks for the list of
  // moves, and the problem is in use by then, so its handle breaks as well.
  LocalSearchHandle s = descent(p, TF::always_true(), true);
  try {
    run(s);
    FAIL() << "the run listed moves of a MultiNeighbor";
  } catch (const InternalFailure& f) {
    EXPECT_STREQ(f.what(), "MultiNeighbor doesn't support get_all_mov");
  }
  EXPECT_TRUE(s.broken());
  EXPECT_TRUE(p.broken());
}

TEST(SteepestDescentTest, SetProblemSwitchesTheProblemRun) {
  ProblemHandle a = make_problem(MoveKind::Swap, five_cities());
  ProblemHandle b = make_problem(MoveKind::Swap, tied_square(5));
  // With no moves allowed, the run reports only the value it starts from: 8 belongs to b, while a
  // would give 25.
  LocalSearchHandle s = descent(a, TF::max_iterations(0), true);
  s.with_lock([&](LocalSearch& x) { x.set_problem(b); });
  EXPECT_TRUE(rows_equal(rows_of(run(s)), {{8, 8, 0}, {8, 8, 0}}));
}

}  // namespace
}  // namespace vornik
