#include <gtest/gtest.h>

#include <vector>

#include "tour/search/chain.h"
#include "tour/search/or_opt.h"
#include "tour/search/three_opt.h"
#include "tour/search/two_opt.h"
#include "tour_operator_support.h"

namespace vornik {
namespace {

using namespace tour_testing;

constexpr std::uint32_t kBreadth[3] = {5, 5, 3};

// Makes single moves (2-opt, Or-opt, 3-opt) until none shortens the tour:
// where chains have to string steps together to gain.
void descend_by_single_moves(OperatorBench& bench) {
  const std::uint32_t n = bench.n;
  const tour::ThreeOptBreadth all = {n - 1, n - 1, 0, 0, 0};
  for (bool moved = true; moved;) {
    moved = false;
    for (City a = 0; a < n; ++a) {
      for (bool forward : {true, false}) {
        TourMove m = tour::two_opt(bench.view(), a, forward);
        for (std::uint32_t len = 1; len <= 3 && !m; ++len)
          m = tour::or_opt(bench.view(), a, forward, len);
        if (!m) m = tour::three_opt(bench.view(), a, forward, all);
        if (!m) continue;
        tour::make_move(bench.tour, m);
        moved = true;
      }
    }
  }
}

TEST(TourChain, AFirstStepThatClosesIsTheMove) {
  // Cities 0..6 at x = 0..6 on a line, city 2 visited between 4 and 5: the
  // first step from (4, 2) removes (1, 3) and (2, 5) too and closes with
  // (5, 4), 4 shorter.
  const std::vector<City> order = {0, 1, 3, 4, 2, 5, 6};
  OperatorBench bench(line({0, 1, 2, 3, 4, 5, 6}), order);
  tour::Chain chain(5, kBreadth);
  EXPECT_DOUBLE_EQ(chain.try_from(bench.tour, bench.view(), 4, true), 4.0);
  EXPECT_EQ(std::vector<City>(chain.ends(), chain.ends() + chain.ends_count()),
            (std::vector<City>{4, 2, 1, 3, 2, 5}));
  EXPECT_EQ(edges_of(bench.tour.order()), sequential(edges_of(order), {4, 2, 1, 3, 2, 5}));
  EXPECT_DOUBLE_EQ(bench.length(), 12.0);
}

// From every edge of random tours at a local optimum of the single moves: a
// chain either shortens the tour by its gain, with every city whose
// neighbours changed among its ends, or leaves the array exactly as it was.
TEST(TourChain, ShortensByItsGainOrLeavesTheTourAsItWas) {
  std::uint32_t made = 0;
  for (std::uint32_t n : {12u, 20u}) {
    over_random_tours(n, 30, [&](OperatorBench& bench) {
      descend_by_single_moves(bench);
      const std::uint32_t b[3] = {std::min(n - 1, 5u), std::min(n - 1, 5u), 3};
      for (std::uint32_t depth : {2u, 5u}) {
        tour::Chain chain(depth, b);
        for (City t1 = 0; t1 < n; ++t1) {
          for (bool forward : {true, false}) {
            const std::vector<City> before = bench.tour.order();
            const double length = bench.length();
            const City t2 = bench.tour.step(t1, forward);
            const double gain = chain.try_from(bench.tour, bench.view(), t1, forward);
            if (gain == 0.0) {
              ASSERT_EQ(bench.tour.order(), before) << t1;
              continue;
            }
            ++made;
            EXPECT_GT(gain, bench.eps);
            EXPECT_NEAR(length - bench.length(), gain, 1e-9);
            ASSERT_GE(chain.ends_count(), 6u);
            EXPECT_EQ(chain.ends()[0], t1);
            EXPECT_EQ(chain.ends()[1], t2);
            bench.expect_ends_cover(before, chain.ends(), chain.ends_count());
            bench.tour.assign(before);
          }
        }
      }
    });
  }
  EXPECT_GT(made, 10u);
}

}  // namespace
}  // namespace vornik
