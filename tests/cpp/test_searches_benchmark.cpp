/*
 * Checks how benchmark() lays out and orders its work: results are indexed by algorithm, then
 * problem, then seed, and a problem is reseeded and reset before each run. Recorded problems
 * supply a call list from which that order is read back; elsewhere the logged rows and the broken
 * flags tell enough. Searches and problems are shared handles, so a call has lasting effects on
 * them: the termination installed, the last problem set and the state reached. Several tests look
 * for those effects after benchmark() has returned or thrown.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "experiment/benchmark.h"
#include "local_search/steepest_descent/steepest_descent.h"
#include "local_search/vns/variable_neighborhood.h"
#include "test_searches_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using TF = TerminationFunction;
using Seeds = std::vector<std::uint64_t>;

// A minimising descent. With the default criterion it goes on until no move improves, so tests
// that need a known iteration count pass or install a limit.
LocalSearchHandle descent(const ProblemHandle& p, const TF& t = TF::always_true()) {
  return make_search(std::make_unique<SteepestDescent>(p, t, true));
}

// Runs a search outside benchmark(), to show which termination and which problem an earlier call
// left in it. Logging is on, so front() is the start row.
RunLog run(const LocalSearchHandle& s) {
  return s.with_lock([](LocalSearch& x) {
    RunControl unwatched;
    return x.run(true, unwatched);
  });
}

// The seeds a recorded problem was given, in order.
Seeds seeds_given(const std::vector<std::string>& calls) {
  Seeds out;
  // rfind from position 0 can match only at the start of the string. The prefix has 9 characters,
  // so "set_seed 42" yields 42.
  for (const auto& c : calls)
    if (c.rfind("set_seed ", 0) == 0) out.push_back(std::stoull(c.substr(9)));
  return out;
}

TEST(BenchmarkTest, NestsAlgorithmsProblemsAndSeedsInInputOrder) {
  Recorded five = recorded_problem(simple(MoveKind::Swap), five_cities());
  Recorded square = recorded_problem(simple(MoveKind::Swap), tied_square(5));
  const LocalSearchHandle sd = descent(five.handle);
  const LocalSearchHandle vn =
      make_search(std::make_unique<VariableNeighborhood>(five.handle, TF::always_true(), true));
  // Both searches were built on the five-city problem, so their runs on the square rely on
  // benchmark() switching the problem. Two algorithms, two problems and three seeds make 12 runs,
  // six on each problem.
  const BenchmarkResult result =
      benchmark({sd, vn}, {five.handle, square.handle}, std::nullopt, std::nullopt, Seeds{3, 4, 5});
  ASSERT_EQ(result.size(), 2u);
  for (const auto& per_problem : result) {
    ASSERT_EQ(per_problem.size(), 2u);
    const double starts[] = {25, 8};
    for (std::size_t p = 0; p < 2; ++p) {
      ASSERT_EQ(per_problem[p].size(), 3u);
      // Every run starts from the reset state of its own problem.
      for (const RunLog& log : per_problem[p]) EXPECT_EQ(log.front().best_value, starts[p]);
    }
  }
  // Each run is preceded by a reseed and a reset of its problem.
  EXPECT_EQ(seeds_given(*five.calls), (Seeds{3, 4, 5, 3, 4, 5}));
  std::vector<std::string> before_runs;
  // A run begins with eval, so the two calls ahead of it are the ones benchmark() made to prepare
  // it. Writing the bound as k + 2 < size avoids the unsigned wrap that size - 2 would give on a
  // shorter list.
  for (std::size_t k = 0; k + 2 < five.calls->size(); ++k)
    if ((*five.calls)[k + 2] == "eval")
      before_runs.push_back((*five.calls)[k] + " / " + (*five.calls)[k + 1]);
  EXPECT_EQ(before_runs.size(), 6u);
  // The seeds repeat for the second algorithm: k = 4 is its second run, with seed 3 + 4 % 3 = 4.
  for (std::size_t k = 0; k < before_runs.size(); ++k)
    EXPECT_EQ(before_runs[k], "set_seed " + std::to_string(3 + k % 3) + " / reset");
}

TEST(BenchmarkTest, DefaultsToTenRunsWithSeedsZeroToNine) {
  Recorded r = recorded_problem(simple(MoveKind::Swap), five_cities());
  const auto result =
      benchmark({descent(r.handle)}, {r.handle}, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(result[0][0].size(), 10u);
  EXPECT_EQ(seeds_given(*r.calls), (Seeds{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // Cleared so that the next check sees the seeds of the three-run call alone.
  r.calls->clear();
  benchmark({descent(r.handle)}, {r.handle}, std::nullopt, 3, std::nullopt);
  EXPECT_EQ(seeds_given(*r.calls), (Seeds{0, 1, 2}));
}

TEST(BenchmarkTest, GivenSeedsOverrideRuns) {
  Recorded r = recorded_problem(simple(MoveKind::Swap), five_cities());
  // Two seeds win over a run count of 3, and the repeated 7 isn't merged but run twice.
  const auto result = benchmark({descent(r.handle)}, {r.handle}, std::nullopt, 3, Seeds{7, 7});
  EXPECT_EQ(result[0][0].size(), 2u);
  EXPECT_EQ(seeds_given(*r.calls), (Seeds{7, 7}));
  // Even a run count too large for a default list is ignored.
  const auto big =
      benchmark({descent(r.handle)}, {r.handle}, std::nullopt, std::uint64_t{1} << 40, Seeds{1});
  EXPECT_EQ(big[0][0].size(), 1u);
}

TEST(BenchmarkTest, RunCountTooLargeForTheDefaultSeedList) {
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  // 2^28 seeds of 8 bytes each would fill 2^31 bytes; a default list of that length is refused.
  EXPECT_THROW(benchmark({descent(p)}, {p}, std::nullopt, std::uint64_t{1} << 28, std::nullopt),
               InternalFailure);
  // The count is refused even with no algorithm or problem to run, so its check doesn't depend on
  // the lists.
  EXPECT_THROW(benchmark({}, {}, std::nullopt, ~std::uint64_t{0}, std::nullopt), InternalFailure);
  EXPECT_FALSE(p.broken());
}

TEST(BenchmarkTest, EmptyListsAndNoRuns) {
  ProblemHandle a = make_problem(MoveKind::Swap, five_cities());
  ProblemHandle b = make_problem(MoveKind::Swap, tied_square(5));
  EXPECT_TRUE(benchmark({}, {a}, std::nullopt, std::nullopt, std::nullopt).empty());

  // No problems: one empty list, and the termination is still installed.
  const LocalSearchHandle s = descent(a);
  const auto none = benchmark({s}, {}, TF::max_iterations(0), std::nullopt, std::nullopt);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].empty());
  // The descent was built with always_true and could improve on 25. Ending at iteration 0 shows
  // that the limit passed to benchmark() replaced its own criterion.
  EXPECT_TRUE(rows_equal(rows_of(run(s)), {{25, 25, 0}, {25, 25, 0}}));

  // No runs: every per-problem list is empty, yet set_problem was called for
  // each, so the search now holds the last problem.
  for (const auto& seeds : {std::optional<Seeds>{Seeds{}}, std::optional<Seeds>{}}) {
    const LocalSearchHandle t = descent(a, TF::max_iterations(0));
    // An empty seed list and an absent one with a run count of 0 must give the same result.
    const auto empty = benchmark({t}, {a, b}, std::nullopt, 0, seeds);
    ASSERT_EQ(empty.size(), 1u);
    ASSERT_EQ(empty[0].size(), 2u);
    EXPECT_TRUE(empty[0][0].empty());
    EXPECT_TRUE(empty[0][1].empty());
    // 8 is the starting value of b, while t was built on a, which starts at 25.
    EXPECT_EQ(run(t).front().best_value, 8.0);
  }
}

TEST(BenchmarkTest, SameSearchTwiceRunsTwiceAndTerminationIsInstalled) {
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  const LocalSearchHandle s = descent(p);
  // Repeated handles aren't merged: 2 * 2 * 2 = 8 runs, placed by position in the lists. The
  // iteration limit counts afresh in each of them.
  const auto result = benchmark({s, s}, {p, p}, TF::max_iterations(1), std::nullopt, Seeds{1, 2});
  ASSERT_EQ(result.size(), 2u);
  for (const auto& per_problem : result) {
    ASSERT_EQ(per_problem.size(), 2u);
    for (const auto& per_seed : per_problem) {
      ASSERT_EQ(per_seed.size(), 2u);
      for (const RunLog& log : per_seed) EXPECT_EQ(log.back().iteration, 1u);
    }
  }
}

TEST(BenchmarkTest, RefusalAndBrokenHandlesEndTheCall) {
  {
    // The refusal is raised unchanged, after the earlier runs changed the
    // objects.
    ProblemHandle good = make_problem(MoveKind::Swap, five_cities());
    ProblemHandle multi_problem = make_problem(multi({simple(MoveKind::Swap)}), five_cities());
    const LocalSearchHandle s = descent(good);
    try {
      // The run on good completes first; the failure then comes from switching to the second
      // problem, and the exception replaces the result already gathered.
      benchmark({s}, {good, multi_problem}, std::nullopt, std::nullopt, Seeds{0});
      FAIL() << "the benchmark ran a descent on a MultiNeighbor";
    } catch (const InternalFailure& f) {
      EXPECT_STREQ(f.what(), "Can't use multiNeighbor in Steepest Descent");
    }
    EXPECT_TRUE(s.broken());
    EXPECT_TRUE(multi_problem.broken());
    // Nothing is rolled back: good keeps the improvement its run made, and its value can still be
    // read.
    EXPECT_LT(eval_of(good), 25.0);
  }
  {
    ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
    // A failure thrown under the lock breaks the handle. Building a search on the broken problem
    // still goes through, and the failure surfaces when benchmark() uses it.
    EXPECT_THROW(p.with_lock([](Problem&) { throw InternalFailure("boom"); }), InternalFailure);
    const LocalSearchHandle s =
        make_search(std::make_unique<VariableNeighborhood>(p, TF::always_true(), true));
    EXPECT_THROW(benchmark({s}, {p}, std::nullopt, std::nullopt, Seeds{0}), InternalFailure);
  }
}

}  // namespace
}  // namespace vornik
