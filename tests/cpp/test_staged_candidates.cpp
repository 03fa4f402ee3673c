/*
 * Tests the parts that let a tour search begin on one set of candidate lists and go on with
 * another. The first test descends on one table, swaps in a second and compares the result with a
 * search built directly on the second. The others check how much time a termination criterion
 * reports as left, when a run is staged given its size, candidate rule and seconds, and that the
 * Hilbert order moves between adjacent grid cells. The tests share no state, and their random
 * inputs come from fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "local_search/iterated_local_search/tour_run.h"
#include "termination/termination_function.h"
#include "test_searches_support.h"
#include "tour/hilbert_order.h"
#include "tour/search/tour_search.h"
#include "tour_test_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using namespace tour_testing;
using tour::City;
using Search = tour::TourSearch<TableDistance, tour::SegmentTour<TableDistance>>;

// A search that switches lists descends exactly like one built on the new
// lists: the distances of the old lists must not stay behind.
TEST(StagedCandidates, SwitchedListsSearchLikeFreshOnes) {
  std::mt19937_64 rng(5);
  const std::uint32_t n = 300;
  const Matrix d = random_plane(rng, n);
  const std::vector<City> all = full_lists(d);
  // The 8 nearest, and then the 8 after them in reverse: other cities, other order.
  std::vector<City> near(std::size_t{n} * 8), other(std::size_t{n} * 8);
  for (City c = 0; c < n; ++c)
    for (std::uint32_t r = 0; r < 8; ++r) {
      near[std::size_t{c} * 8 + r] = all[std::size_t{c} * (n - 1) + r];
      // Ranks 8 to 15 are written backwards: r = 0 takes rank 15 and r = 7 takes rank 8, so no
      // city of a row in near recurs in the same row of other.
      other[std::size_t{c} * 8 + r] = all[std::size_t{c} * (n - 1) + 15 - r];
    }
  std::vector<City> start(n);
  std::iota(start.begin(), start.end(), City{0});
  std::shuffle(start.begin(), start.end(), rng);

  Search switched(TableDistance{&d}, near.data(), 8, 8, 1e-9);
  switched.load(start);
  switched.queue_all();
  switched.descend([] { return true; });
  // Both searches must start the second descent from this same tour, or their gains and final
  // orders could not be compared.
  const std::vector<City> middle = switched.tour().order();
  switched.use_candidates(other.data(), 8, 8, false);
  switched.load(middle);
  switched.queue_all();
  const double gain = switched.descend([] { return true; });

  tour::TourSearchSettings settings;
  // Rows of other run from far to near, so the lists must not be treated as sorted by distance;
  // the switched search gets the same false through use_candidates.
  settings.ranked_by_distance = false;
  Search fresh(TableDistance{&d}, other.data(), 8, 8, 1e-9, settings);
  fresh.load(middle);
  fresh.queue_all();
  // Exact equality is meant: the same moves made in the same order add up the same doubles, so
  // even a rounding difference shows that the descents parted.
  EXPECT_EQ(gain, fresh.descend([] { return true; }));
  EXPECT_EQ(switched.tour().order(), fresh.tour().order());
  EXPECT_NEAR(switched.length(), tour_length(d, switched.tour().order()), 1e-6);
}

TEST(StagedCandidates, SecondsLeftByKind) {
  const double inf = std::numeric_limits<double>::infinity();
  // The criterion is taken by value, so init works on a copy and the const elements of the loop
  // below can be passed too.
  auto left = [](TerminationFunction t) {
    t.init();
    return t.seconds_left();
  };
  EXPECT_NEAR(left(TerminationFunction::time_limit(30.0)), 30.0, 1.0);
  EXPECT_NEAR(left(TerminationFunction::max_sec(20)), 20.0, 1.0);
  EXPECT_EQ(left(TerminationFunction::time_limit(inf)), inf);
  for (const auto& t : {TerminationFunction::always_true(), TerminationFunction::max_iterations(3),
                        TerminationFunction::no_improve(3), TerminationFunction::must_improve()})
    EXPECT_EQ(left(t), inf);
  // Both must run: the shorter clock; either may run: the longer one, and
  // none at all where a criterion without a clock may run on.
  EXPECT_NEAR(left(TerminationFunction::multi_crit_and(
                  {TerminationFunction::time_limit(30.0), TerminationFunction::max_sec(5)})),
              5.0, 1.0);
  EXPECT_NEAR(left(TerminationFunction::multi_crit_or(
                  {TerminationFunction::time_limit(30.0), TerminationFunction::max_sec(5)})),
              30.0, 1.0);
  // The iteration limit counts as infinitely many seconds, so the longer of 30 and infinity is
  // infinity; under "and" below, the shorter of infinity and 7 is 7.
  EXPECT_EQ(left(TerminationFunction::multi_crit_or(
                {TerminationFunction::time_limit(30.0), TerminationFunction::max_iterations(9)})),
            inf);
  EXPECT_NEAR(left(TerminationFunction::multi_crit_and(
                  {TerminationFunction::max_iterations(9), TerminationFunction::time_limit(7.0)})),
              7.0, 1.0);
}

TEST(StagedCandidates, OnlyShortRunsOverManyCitiesStage) {
  using ils::staged_candidates;
  // The staged case; the next two checks each change one argument of it, first the seconds and
  // then the rule, and each change alone turns staging off.
  EXPECT_TRUE(staged_candidates(1000000, CandidateRule::Alpha, 10.0));
  EXPECT_FALSE(staged_candidates(1000000, CandidateRule::Alpha, 60.0));
  EXPECT_FALSE(staged_candidates(1000000, CandidateRule::Quadrant, 10.0));
  EXPECT_FALSE(staged_candidates(200000, CandidateRule::Alpha, 60.0));
  EXPECT_FALSE(staged_candidates(100000, CandidateRule::Alpha, 1.0));
  EXPECT_FALSE(
      staged_candidates(1000000, CandidateRule::Alpha, std::numeric_limits<double>::infinity()));
}

// On a 2^k x 2^k grid the curve steps from each cell to a side neighbour.
TEST(StagedCandidates, HilbertOrderWalksAGridCellByCell) {
  for (std::uint32_t side : {2u, 8u, 64u}) {
    std::vector<double> xy;
    std::mt19937_64 rng(side);
    std::vector<std::uint32_t> cells(side * side);
    std::iota(cells.begin(), cells.end(), 0u);
    std::shuffle(cells.begin(), cells.end(), rng);
    for (std::uint32_t cell : cells) {
      // Column, then row by integer division: on side 8, cell 11 becomes (3, 1). As the cells are
      // shuffled, an index in the order is a position in this list, not a cell number.
      xy.push_back(cell % side);
      xy.push_back(cell / side);
    }
    const std::vector<std::uint32_t> order = hilbert_order(xy);
    std::vector<std::uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Without this check, an order that hopped back and forth between two adjacent cells would
    // pass the step test below.
    for (std::uint32_t c = 0; c < sorted.size(); ++c) ASSERT_EQ(sorted[c], c);
    for (std::size_t i = 1; i < order.size(); ++i) {
      // The sum of both coordinate differences is 1 only for a side neighbour; a diagonal step
      // would give 2.
      const double step = std::fabs(xy[2 * order[i]] - xy[2 * order[i - 1]]) +
                          std::fabs(xy[2 * order[i] + 1] - xy[2 * order[i - 1] + 1]);
      ASSERT_EQ(step, 1.0) << "side " << side << " at " << i;
    }
  }
}

}  // namespace
}  // namespace vornik
