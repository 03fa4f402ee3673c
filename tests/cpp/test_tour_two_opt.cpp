#include <gtest/gtest.h>

#include <vector>

#include "tour/search/two_opt.h"
#include "tour_operator_support.h"

namespace vornik {
namespace {

using namespace tour_testing;

// Cities 0..5 at x = 0..5 on a line, visited 0 2 1 3 4 5: the edges (0, 2)
// and (1, 3) cross over (1, 2).
const std::vector<City> kCrossed = {0, 2, 1, 3, 4, 5};

TEST(TourTwoOpt, UncrossesTheTourFromEitherEndAndEitherDirection) {
  struct Case {
    City from;
    bool forward;
    std::vector<Edge> removed, added;
  };
  // From 0 forward: (0, 2) out, 0's nearest candidate 1, whose next is 3.
  // From 3 backward: (3, 1) out, 3's nearest candidate 2, whose previous is 0.
  const Case cases[] = {{0, true, {{0, 2}, {1, 3}}, {{0, 1}, {2, 3}}},
                        {3, false, {{3, 1}, {2, 0}}, {{3, 2}, {1, 0}}}};
  for (const Case& c : cases) {
    OperatorBench bench(line({0, 1, 2, 3, 4, 5}), kCrossed);
    const TourMove move = tour::two_opt(bench.view(), c.from, c.forward);
    ASSERT_TRUE(move) << c.from;
    EXPECT_DOUBLE_EQ(move.gain, 2.0);
    bench.make_and_check(move, exchanged(edges_of(kCrossed), c.removed, c.added));
    EXPECT_DOUBLE_EQ(bench.length(), 10.0);
  }
}

TEST(TourTwoOpt, FindsNothingWhereNoCandidateEdgeShortensTheTour) {
  // The tour along the line is the shortest; from 2 forward the removed
  // edge (2, 1) is no longer than any candidate edge of 2.
  OperatorBench straight(line({0, 1, 2, 3, 4, 5}), {0, 1, 2, 3, 4, 5});
  OperatorBench bench(line({0, 1, 2, 3, 4, 5}), kCrossed);
  for (City c = 0; c < 6; ++c)
    for (bool forward : {true, false}) EXPECT_FALSE(tour::two_opt(straight.view(), c, forward));
  EXPECT_FALSE(tour::two_opt(bench.view(), 2, true));
}

// Against every 2-opt move that removes (a, b) and adds (a, c) for a city c
// nearer to a than b is (the moves the candidate lists can reach from a):
// one is found exactly when one of them shortens the tour, and it does so
// by its gain.
TEST(TourTwoOpt, FindsAMoveExactlyWhenBruteForceDoes) {
  for (std::uint32_t n : {8u, 11u}) {
    over_random_tours(n, 20, [&](OperatorBench& bench) {
      for (City a = 0; a < n; ++a) {
        for (bool forward : {true, false}) {
          const ArrayTour<TableDistance>& t = bench.tour;
          const City b = t.step(a, forward);
          bool exists = false;
          for (City c = 0; c < n; ++c) {
            const City e = t.step(c, forward);
            if (c == a || c == b || e == a || bench.d[a][b] - bench.d[a][c] <= bench.eps) continue;
            const double gain = bench.d[a][b] + bench.d[c][e] - bench.d[a][c] - bench.d[b][e];
            exists = exists || gain > bench.eps;
          }
          const TourMove move = tour::two_opt(bench.view(), a, forward);
          ASSERT_EQ(static_cast<bool>(move), exists) << n << " " << a << " " << forward;
          if (!move) continue;
          const City c = move.end[2], e = move.end[3];
          bench.make_and_check(
              move, exchanged(edges_of(t.order()), {{a, b}, {c, e}}, {{a, c}, {b, e}}), true);
        }
      }
    });
  }
}

}  // namespace
}  // namespace vornik
