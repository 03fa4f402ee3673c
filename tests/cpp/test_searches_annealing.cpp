/*
 * Checks simulated annealing through what can be seen from outside: the rows a run logs, the
 * temperature it ends at, the state left in the problem and the calls the problem receives. A test
 * typically builds a problem, wraps a search around it with annealing(), drives it with run() and
 * compares the rows with expected figures. Small problems with known deltas, such as a tour that
 * toggles between two lengths or bins of equal weights, make acceptance predictable without
 * depending on particular random draws. The closing test covers which handles a failure leaves
 * broken.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "local_search/simulated_annealing/simulated_annealing.h"
#include "test_searches_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using TF = TerminationFunction;

// Pairs the handle with a raw pointer to the same search, because the handle gives out a plain
// LocalSearch while the tests also read temperature() from the concrete type. The pointer is valid
// while the search lives, and it is read without the lock, so no other thread may be running the
// search then.
struct Annealing {
  LocalSearchHandle handle;
  SimulatedAnnealing* search;
};

Annealing annealing(const ProblemHandle& p, const TF& t, bool minimize, std::uint32_t start_temp,
                    double alpha, std::uint32_t per_level) {
  auto s = std::make_unique<SimulatedAnnealing>(p, t, minimize, start_temp, alpha, per_level);
  // Taken before the move, since s is null afterwards.
  SimulatedAnnealing* raw = s.get();
  return {make_search(std::move(s)), raw};
}

// Runs under the handle's lock with an unwatched control, so nothing but the termination function
// or a failure ends the run. With log false the result holds just the closing row.
RunLog run(const Annealing& a, bool log = true) {
  return a.handle.with_lock([&](LocalSearch& x) {
    RunControl unwatched;
    return x.run(log, unwatched);
  });
}

TEST(SimulatedAnnealingTest, IntegerTemperaturesReachAFixedPoint) {
  // Each entry is the one before times 0.9, rounded: 81 * 0.9 = 72.9 gives 73. At 5 the product
  // 4.5 rounds back up to 5, so cooling stalls there and never reaches 4. The first 5 is the 28th
  // entry.
  const std::uint32_t want[] = {90, 81, 73, 66, 59, 53, 48, 43, 39, 35, 32, 29, 26, 23, 21,
                                19, 17, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  5,  5};
  std::uint32_t t = 100;
  for (const std::uint32_t expected : want) {
    t = cooled_temperature(t, 0.9);
    EXPECT_EQ(t, expected);
  }
  struct Case {
    std::uint32_t from;
    double alpha;
    std::uint32_t to;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {50, 0.99, 50},                   // 49.5 rounds half away from zero
      {1, 0.5, 1},                      // 0.5 rounds up
      {3, 0.5, 2},                      // 1.5 rounds up
      {100, 0.0, 0},                    // alpha 0 freezes at once
      {4000000000u, 2.0, 4294967295u},  // heating saturates
      {4294967295u, 1.0, 4294967295u},
      {100, -0.5, 0},  // negative products give 0
      {100, nan, 0},
      {0, 1e300, 0},
      {7, std::numeric_limits<double>::infinity(), 4294967295u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cooled_temperature(c.from, c.alpha), c.to) << c.from << " * " << c.alpha;
}

TEST(SimulatedAnnealingTest, MinTempEndsAfterTheLevelThatReachesIt) {
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  // 28 levels bring 100 down to 5 with alpha 0.9.
  Annealing a = annealing(p, TF::min_temp(5), true, 100, 0.9, 3);
  const auto rows = rows_of(run(a));
  // The criterion sees the new temperature once a level's moves are done: 28 levels of 3 moves
  // make 84 iterations, and no 29th level starts.
  EXPECT_EQ(rows.back().iteration, 28u * 3u);
  EXPECT_EQ(a.search->temperature(), 5u);

  // min_temp(4) never stops through the temperature; the iteration limit
  // ends the run in the middle of a level.
  Annealing c = annealing(p, TF::multi_crit_and({TF::min_temp(4), TF::max_iterations(100)}), true,
                          100, 0.9, 3);
  // 100 iterations are 33 levels of 3 plus one move, so the limit has to be tested between moves
  // and not just between levels.
  EXPECT_EQ(rows_of(run(c)).back().iteration, 100u);
  EXPECT_EQ(c.search->temperature(), 5u);
}

TEST(SimulatedAnnealingTest, TemperatureReachesTheCriterionAsSignedBits) {
  // 4294967295 arrives as -1, which min_temp(0) treats as cold.
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  // Alpha 1 keeps the temperature at its maximum, so cooling can't be what ends the run. Stopping
  // at iteration 2 shows that one full level of two moves ran before the temperature was tested.
  Annealing a = annealing(p, TF::min_temp(0), true, 4294967295u, 1.0, 2);
  EXPECT_EQ(rows_of(run(a)).back().iteration, 2u);
}

TEST(SimulatedAnnealingTest, ZeroMovesPerLevelOnlyCools) {
  // A MultiNeighbor problem cannot draw moves: no draw is ever made.
  ProblemHandle p =
      make_problem(multi({simple(MoveKind::Swap), simple(MoveKind::Reverse)}), five_cities());
  Annealing a = annealing(p, TF::min_temp(5), true, 100, 0.9, 0);
  // Both rows carry iteration 0: the run cools from 100 to 5 through 28 empty levels, then adds
  // its closing row. A single attempted draw would have thrown.
  EXPECT_TRUE(rows_equal(rows_of(run(a)), {{25, 25, 0}, {25, 25, 0}}));
  EXPECT_EQ(a.search->temperature(), 5u);
  EXPECT_FALSE(p.broken());
}

TEST(SimulatedAnnealingTest, AtTemperatureZeroOnlyNonWorseningMovesAreTaken) {
  std::mt19937_64 rng(7);
  for (const bool minimize : {true, false}) {
    ProblemHandle p = make_problem(MoveKind::Reverse, random_tour(rng, 12, true, 0, 20));
    // A start temperature of 0 stays 0 whatever alpha is, so the same acceptance rule holds
    // through all eight levels of 50 moves.
    Annealing a = annealing(p, TF::max_iterations(400), minimize, 0, 0.9, 50);
    const auto rows = rows_of(run(a));
    EXPECT_EQ(rows.back().iteration, 400u);
    for (std::size_t k = 1; k < rows.size(); ++k) {
      // With no worsening move taken, the current value can't fall behind the best.
      EXPECT_EQ(rows[k].best, rows[k].current);
      if (minimize) {
        EXPECT_LE(rows[k].current, rows[k - 1].current);
      } else {
        EXPECT_GE(rows[k].current, rows[k - 1].current);
      }
      // One row per taken move: iterations never repeat inside the loop.
      if (k >= 2 && k + 1 < rows.size()) {
        // The comparison leaves out the start row, whose iteration 0 may also be that of the first
        // move, and the closing row, which marks the end of the run and not a move.
        EXPECT_GT(rows[k].iteration, rows[k - 1].iteration);
      }
    }
    EXPECT_EQ(eval_of(p), rows.back().current);
  }
}

TEST(SimulatedAnnealingTest, WorseningMoveIsAcceptedWithProbabilityEToTheMinusWOverT) {
  // The only move toggles between lengths 3 and 13; at T = 10 the climb of
  // 10 is taken with probability e^-1, the way down always.
  ProblemHandle p = make_problem(MoveKind::Tsp, toggle_tour());
  // Alpha 1 holds T at 10 through all 60 levels, so one acceptance probability applies to the
  // whole run.
  Annealing a = annealing(p, TF::max_iterations(60000), true, 10, 1.0, 1000);
  const auto rows = rows_of(run(a));
  std::uint64_t climbs = 0;
  std::uint64_t tries_from_bottom = 0;
  double value = 3;
  std::uint64_t next_iteration = 0;
  // Rebuilds the tries from the logged rows, without the start and closing rows. next_iteration is
  // the first iteration not yet accounted for. If the tour is at the bottom from iteration 4 and
  // climbs at 6, the tries are 4, 5 and 6, which is 6 - 4 + 1 = 3.
  for (std::size_t k = 1; k + 1 < rows.size(); ++k) {
    // Between rows, every try was made from the bottom and rejected.
    if (value == 3) tries_from_bottom += rows[k].iteration - next_iteration + 1;
    if (rows[k].current > value) ++climbs;
    value = rows[k].current;
    next_iteration = rows[k].iteration + 1;
    EXPECT_EQ(rows[k].best, 3.0);
  }
  // Refusals after the last taken move have no row of their own. Iterations run from 0 to 59999,
  // so 60000 - next_iteration of them are left.
  if (value == 3) tries_from_bottom += 60000 - next_iteration;
  const double share = double(climbs) / double(tries_from_bottom);
  // A cycle takes about e tries to climb and one step down, so some 44000 tries start from the
  // bottom and the standard error of the share is about 0.0023. The tolerance of 0.02 makes a
  // failure by chance very unlikely.
  EXPECT_NEAR(share, std::exp(-1.0), 0.02);
}

TEST(SimulatedAnnealingTest, EqualMoveIsAlwaysTakenAndBestRulesDifferByGoal) {
  // Equal weights: every delta is 0.
  const Evaluation e = Evaluation::empty_bins({3, 3, 3, 3}, 7);
  for (const bool minimize : {true, false}) {
    Recorded r = recorded_problem(simple(MoveKind::Swap), e);
    Annealing a = annealing(r.handle, TF::max_iterations(5), minimize, 0, 0.9, 10);
    // Seven rows are expected: the start, five taken moves at iterations 0 to 4, and the closing
    // row at 5.
    const auto rows = rows_of(run(a));
    EXPECT_TRUE(rows_equal(
        rows, {{1, 1, 0}, {1, 1, 0}, {1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 1, 4}, {1, 1, 5}}));
    EXPECT_EQ(count_of(*r.calls, "do_mov"), 5u);
    // The starting state is recorded once; maximising records every equal move too.
    EXPECT_EQ(count_of(*r.calls, "set_best"), minimize ? 1u : 6u);
  }
}

TEST(SimulatedAnnealingTest, NaNDeltaIsTakenAndCountsAsBestOnlyWhenMaximising) {
  // Every tour through the NaN edge is NaN; all others have length 4.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Four cities have three distinct tours, and just 0-1-2-3 avoids the NaN edge between 0 and 2.
  const Evaluation e =
      Evaluation::tsp({{0, 1, nan, 1}, {1, 0, 1, 1}, {nan, 1, 0, 1}, {1, 1, 1, 0}});
  for (const bool minimize : {true, false}) {
    Recorded r = recorded_problem(simple(MoveKind::Swap, 3), e);
    Annealing a = annealing(r.handle, TF::max_iterations(40), minimize, 0, 0.9, 40);
    const auto rows = rows_of(run(a));
    bool saw_nan = false;
    for (std::size_t k = 1; k < rows.size(); ++k) {
      // Rows with an ordinary current value are skipped, since their best depends on what came
      // earlier in the run.
      if (!std::isnan(rows[k].current)) continue;
      saw_nan = true;
      EXPECT_EQ(std::isnan(rows[k].best), !minimize) << "row " << k;
    }
    // Without this, a run that never reached a NaN tour would pass the loop unchecked.
    EXPECT_TRUE(saw_nan);
  }
}

TEST(SimulatedAnnealingTest, NeverReportsValuesToTheImprovementCriteria) {
  // must_improve would stop at the first equal value if it were told of it.
  ProblemHandle p = make_problem(MoveKind::Swap, Evaluation::empty_bins({3, 3, 3, 3}, 7));
  Annealing a = annealing(p, TF::multi_crit_and({TF::max_iterations(300), TF::must_improve()}),
                          true, 5, 0.9, 7);
  // multi_crit_and goes on only while both criteria do, so reaching 300 means must_improve never
  // gave out. The run ends inside a level, as 300 = 42 * 7 + 6.
  EXPECT_EQ(rows_of(run(a)).back().iteration, 300u);
}

TEST(SimulatedAnnealingTest, RowsOnlyForTakenMovesAndTheFinalRowAlways) {
  ProblemHandle p = make_problem(MoveKind::Tsp, toggle_tour());
  // At T = 0 the climb is always refused: no row but the first and the last.
  Annealing a = annealing(p, TF::max_iterations(25), true, 0, 0.9, 10);
  EXPECT_TRUE(rows_equal(rows_of(run(a)), {{3, 3, 0}, {3, 3, 25}}));
  // The refused climbs left the tour at length 3, so the same search can be run again; with
  // logging off the start row is dropped.
  EXPECT_TRUE(rows_equal(rows_of(run(a, false)), {{3, 3, 25}}));
  Annealing zero = annealing(p, TF::max_iterations(0), true, 100, 0.9, 10);
  EXPECT_TRUE(rows_equal(rows_of(run(zero)), {{3, 3, 0}, {3, 3, 0}}));
}

TEST(SimulatedAnnealingTest, RunStartsFromTheStartTemperatureEveryTime) {
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  // 100 -> 90 -> 81 -> 73: three levels; from 73 it would take one.
  Annealing a = annealing(p, TF::min_temp(80), true, 100, 0.9, 1);
  // One move per level makes the iteration number equal to the number of levels.
  EXPECT_EQ(rows_of(run(a)).back().iteration, 3u);
  EXPECT_EQ(a.search->temperature(), 73u);
  EXPECT_EQ(rows_of(run(a)).back().iteration, 3u);
  a.handle.with_lock([](LocalSearch& x) { x.reset(); });
  EXPECT_EQ(a.search->temperature(), 73u);  // reset leaves the temperature
  EXPECT_EQ(eval_of(p), 25.0);
}

TEST(SimulatedAnnealingTest, CallsOnTheProblemFollowTheRunFrame) {
  Recorded r = recorded_problem(simple(MoveKind::Tsp), toggle_tour());
  Annealing a = annealing(r.handle, TF::max_iterations(2), true, 0, 0.9, 5);
  run(a);
  // Climb refused at T = 0, then refused again.
  const std::vector<std::string> want{"eval",       "set_best", "get_mov",
                                      "delta_eval", "get_mov",  "delta_eval"};
  // The start is evaluated and recorded once, then each drawn move is rated by its delta. No
  // do_mov follows a refusal, and the closing row needs no second eval.
  EXPECT_EQ(*r.calls, want);
}

// A MultiNeighbor is turned away at two different points: set_problem rejects it at once, while
// the constructor accepts it and the failure waits for the first draw.
TEST(SimulatedAnnealingTest, MultiNeighborIsRefusedBySetProblemAndFailsInARun) {
  const MoveType m = multi({simple(MoveKind::Swap)});
  {
    ProblemHandle held = make_problem(MoveKind::Swap, five_cities());
    ProblemHandle multi_problem = make_problem(m, five_cities());
    Annealing a = annealing(held, TF::always_true(), true, 10, 0.9, 1);
    try {
      a.handle.with_lock([&](LocalSearch& x) { x.set_problem(multi_problem); });
      FAIL() << "set_problem accepted a MultiNeighbor";
    } catch (const InternalFailure& f) {
      EXPECT_STREQ(f.what(), "Can't use multiNeighbor in Simulated Annealing");
    }
    // The failure breaks the search and the problem being offered. The problem held before stays
    // usable.
    EXPECT_TRUE(a.handle.broken());
    EXPECT_TRUE(multi_problem.broken());
    EXPECT_FALSE(held.broken());
  }
  {
    ProblemHandle p = make_problem(m, five_cities());
    Annealing a = annealing(p, TF::always_true(), true, 10, 0.9, 1);
    try {
      run(a);
      FAIL() << "the run drew a move from a MultiNeighbor";
    } catch (const InternalFailure& f) {
      EXPECT_STREQ(f.what(), "MultiNeighbor doesn't support get_move");
    }
    EXPECT_TRUE(a.handle.broken());
    EXPECT_TRUE(p.broken());
  }
}

}  // namespace
}  // namespace vornik
