#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tour/search/three_opt.h"
#include "tour_operator_support.h"

namespace vornik {
namespace {

using namespace tour_testing;

// Every candidate of a city (there are n - 1) at both levels, and no 4-opt.
tour::ThreeOptBreadth no_four_opt(std::uint32_t n) { return {n - 1, n - 1, 0, 0, 0}; }

TEST(TourThreeOpt, PutsAMisplacedCityBackBySegmentInsertion) {
  // Cities 0..6 at x = 0..6 on a line, city 2 visited between 4 and 5.
  const std::vector<City> order = {0, 1, 3, 4, 2, 5, 6};
  OperatorBench bench(line({0, 1, 2, 3, 4, 5, 6}), order);
  // t1 = 4, t2 = 2; t3 = 1 (2's nearest), t4 = 3; t5 = 2 (3's nearest),
  // t6 = 5, closing with (5, 4).
  const TourMove move = tour::three_opt(bench.view(), 4, true, no_four_opt(7));
  ASSERT_TRUE(move);
  EXPECT_DOUBLE_EQ(move.gain, 4.0);
  EXPECT_EQ(std::vector<City>(move.end, move.end + move.ends),
            (std::vector<City>{4, 2, 1, 3, 2, 5}));
  bench.make_and_check(move, sequential(edges_of(order), {4, 2, 1, 3, 2, 5}));
  EXPECT_DOUBLE_EQ(bench.length(), 12.0);
}

TEST(TourThreeOpt, NoMoveAlongTheShortestTour) {
  OperatorBench bench(line({0, 1, 2, 3, 4, 5, 6}), {0, 1, 2, 3, 4, 5, 6});
  for (City c = 0; c < 7; ++c)
    for (bool forward : {true, false})
      EXPECT_FALSE(tour::three_opt(bench.view(), c, forward, no_four_opt(7)));
}

// Against every sequential 3-opt move from (t1, step(t1)) with six distinct
// ends, no added edge already in the tour and positive partial gains: when
// one shortens the tour to a single cycle a move is found, and every move
// found is such a move (its ends need not be distinct), by its gain.
TEST(TourThreeOpt, FindsAMoveWhereBruteForceDoesAndOnlyRealOnes) {
  for (std::uint32_t n : {8u, 10u}) {
    over_random_tours(n, 12, [&](OperatorBench& bench) {
      const Matrix& d = bench.d;
      const ArrayTour<TableDistance>& t = bench.tour;
      const std::multiset<Edge> edges = edges_of(t.order());
      auto in_tour = [&](City a, City b) { return edges.count(edge(a, b)) > 0; };
      for (City t1 = 0; t1 < n; ++t1) {
        for (bool forward : {true, false}) {
          const City t2 = t.step(t1, forward);
          bool exists = false;
          for (City t3 = 0; t3 < n && !exists; ++t3) {
            const double g1 = d[t1][t2] - d[t2][t3];
            if (t3 == t1 || t3 == t2 || in_tour(t2, t3) || g1 <= bench.eps) continue;
            for (bool s4 : {true, false}) {
              const City t4 = t.step(t3, s4);
              for (City t5 = 0; t5 < n; ++t5) {
                const double g2 = g1 + d[t3][t4] - d[t4][t5];
                const std::set<City> five = {t1, t2, t3, t4, t5};
                if (five.size() < 5 || in_tour(t4, t5) || g2 <= bench.eps) continue;
                for (bool s6 : {true, false}) {
                  const City t6 = t.step(t5, s6);
                  if (t6 == t1 || five.count(t6) || in_tour(t6, t1)) continue;
                  const double gain = g2 + d[t5][t6] - d[t6][t1];
                  exists = exists || (gain > bench.eps &&
                                      one_cycle(sequential(edges, {t1, t2, t3, t4, t5, t6}), n));
                }
              }
            }
          }
          const TourMove move = tour::three_opt(bench.view(), t1, forward, no_four_opt(n));
          EXPECT_TRUE(!exists || move) << n << " " << t1 << " " << forward;
          if (!move) continue;
          const std::vector<City> ends(move.end, move.end + move.ends);
          ASSERT_EQ(ends.size(), 6u);
          expect_sequential(bench, ends);
          bench.make_and_check(move, sequential(edges, ends), true);
        }
      }
    });
  }
}

}  // namespace
}  // namespace vornik
