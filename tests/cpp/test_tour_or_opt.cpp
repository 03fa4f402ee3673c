#include <gtest/gtest.h>

#include <vector>

#include "tour/search/or_opt.h"
#include "tour_operator_support.h"

namespace vornik {
namespace {

using namespace tour_testing;

TEST(TourOrOpt, MovesAMisplacedCityBetweenItsNeighbours) {
  // Cities 0..6 at x = 0..6 on a line, city 2 visited between 4 and 5.
  const std::vector<City> order = {0, 1, 3, 4, 2, 5, 6};
  OperatorBench bench(line({0, 1, 2, 3, 4, 5, 6}), order);
  // From 2 forward, the segment [2] leaves (5, 2) and (2, 4), and goes
  // between 2's nearest candidate 1 and its next city 3.
  const TourMove move = tour::or_opt(bench.view(), 2, true, 1);
  ASSERT_TRUE(move);
  EXPECT_DOUBLE_EQ(move.gain, 4.0);
  bench.make_and_check(
      move, exchanged(edges_of(order), {{5, 2}, {2, 4}, {1, 3}}, {{5, 4}, {1, 2}, {2, 3}}));
  EXPECT_EQ(bench.tour.order().size(), 7u);
  EXPECT_DOUBLE_EQ(bench.length(), 12.0);
}

TEST(TourOrOpt, MovesASegmentReversedWhereThatFits) {
  // Cities 0..7 on a line; the run 4 5 sits reversed between 1 and 2.
  const std::vector<City> order = {0, 1, 5, 4, 2, 3, 6, 7};
  OperatorBench bench(line({0, 1, 2, 3, 4, 5, 6, 7}), order);
  // From 4 forward: p = 2, and the segment 4 5 runs away from it to 1; 4
  // joins its nearest candidate 3 and 5 joins 6.
  const TourMove move = tour::or_opt(bench.view(), 4, true, 2);
  ASSERT_TRUE(move);
  EXPECT_DOUBLE_EQ(move.gain, 6.0);
  bench.make_and_check(
      move, exchanged(edges_of(order), {{2, 4}, {5, 1}, {3, 6}}, {{2, 1}, {4, 3}, {5, 6}}));
  EXPECT_DOUBLE_EQ(bench.length(), 14.0);
}

TEST(TourOrOpt, RefusesSegmentsTooLongForTheTour) {
  // Seven cities hold a segment of three, its two outer cities and a
  // target edge apart from them; six do not.
  OperatorBench six(line({0, 1, 2, 3, 4, 5}), {0, 3, 1, 4, 2, 5});
  for (City c = 0; c < 6; ++c)
    for (bool forward : {true, false}) EXPECT_FALSE(tour::or_opt(six.view(), c, forward, 3));
}

// Against every placement of the segment between a candidate c of a nearer
// than a's removed neighbour p and either neighbour of c outside it.
TEST(TourOrOpt, FindsAMoveExactlyWhenBruteForceDoes) {
  for (std::uint32_t n : {8u, 11u}) {
    over_random_tours(n, 15, [&](OperatorBench& bench) {
      const Matrix& d = bench.d;
      const ArrayTour<TableDistance>& t = bench.tour;
      for (City a = 0; a < n; ++a) {
        for (bool forward : {true, false}) {
          for (std::uint32_t len = 1; len <= 3; ++len) {
            const City p = t.step(a, forward);
            std::vector<City> seg = {a};
            while (seg.size() < len) seg.push_back(t.step(seg.back(), !forward));
            const City last = seg.back(), nx = t.step(last, !forward);
            auto outside = [&](City x) {
              return x != p && std::find(seg.begin(), seg.end(), x) == seg.end();
            };
            const double removal = d[p][a] + d[last][nx] - d[p][nx];
            bool exists = false;
            for (City c = 0; c < n && removal > bench.eps; ++c) {
              if (!outside(c) || d[p][a] - d[a][c] <= bench.eps) continue;
              for (bool side : {true, false}) {
                const City w = t.step(c, side);
                if (!outside(w)) continue;
                exists = exists || removal + d[c][w] - d[a][c] - d[last][w] > bench.eps;
              }
            }
            const TourMove move = tour::or_opt(bench.view(), a, forward, len);
            ASSERT_EQ(static_cast<bool>(move), exists) << n << " " << a << " " << len;
            if (!move) continue;
            const City c = move.end[4], w = move.end[5];
            bench.make_and_check(move,
                                 exchanged(edges_of(t.order()), {{p, a}, {last, nx}, {c, w}},
                                           {{p, nx}, {a, c}, {last, w}}),
                                 true);
          }
        }
      }
    });
  }
}

}  // namespace
}  // namespace vornik
