#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tour/search/four_opt.h"
#include "tour_operator_support.h"

namespace vornik {
namespace {

using namespace tour_testing;

TEST(TourFourOpt, ClosesAPartialMoveWithItsLastExchange) {
  // Cities 0..9 at x = 0..9 on a line, visited 0 6 5 2 1 3 4 7 8 9 (length
  // 28). (1, 3), (2, 5), (4, 7) removed and (3, 2), (5, 4) added leave 6 to
  // gain; t7 = 6, the nearest candidate of t6 = 7, and t8 = 0 close it to
  // the tour along the line.
  const std::vector<City> order = {0, 6, 5, 2, 1, 3, 4, 7, 8, 9};
  OperatorBench bench(line({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), order);
  const TourMove move = tour::four_opt_close(bench.view(), 1, 3, 2, 5, 4, 7, 6.0, 1);
  ASSERT_TRUE(move);
  EXPECT_DOUBLE_EQ(move.gain, 10.0);
  EXPECT_EQ(std::vector<City>(move.end, move.end + move.ends),
            (std::vector<City>{1, 3, 2, 5, 4, 7, 6, 0}));
  bench.make_and_check(move, sequential(edges_of(order), {1, 3, 2, 5, 4, 7, 6, 0}));
  EXPECT_DOUBLE_EQ(bench.length(), 18.0);
  // Without the gain left open, or with no candidate to try, nothing.
  EXPECT_FALSE(tour::four_opt_close(bench.view(), 1, 3, 2, 5, 4, 7, 1.0, 9));
  EXPECT_FALSE(tour::four_opt_close(bench.view(), 1, 3, 2, 5, 4, 7, 6.0, 0));
}

// From every partial move t1..t6 of a random tour (removed tour edges,
// positive partial gains, distinct ends): when some t7, t8 with eight
// distinct ends closes it to a shorter single cycle, a move is found, and
// every move found closes it so, by its gain.
TEST(TourFourOpt, FindsAMoveWhereBruteForceDoesAndOnlyRealOnes) {
  std::uint32_t found = 0;
  for (std::uint32_t n : {8u, 9u}) {
    over_random_tours(n, 6, [&](OperatorBench& bench) {
      const Matrix& d = bench.d;
      const ArrayTour<TableDistance>& t = bench.tour;
      const std::multiset<Edge> edges = edges_of(t.order());
      auto in_tour = [&](City a, City b) { return edges.count(edge(a, b)) > 0; };
      for (City t1 = 0; t1 < n; ++t1) {
        const City t2 = t.next(t1);
        for (City t3 = 0; t3 < n; ++t3) {
          const double g1 = d[t1][t2] - d[t2][t3];
          if (t3 == t1 || t3 == t2 || in_tour(t2, t3) || g1 <= bench.eps) continue;
          for (bool s4 : {true, false}) {
            const City t4 = t.step(t3, s4);
            for (City t5 = 0; t5 < n; ++t5) {
              const double g2 = g1 + d[t3][t4] - d[t4][t5];
              for (bool s6 : {true, false}) {
                const City t6 = t.step(t5, s6);
                const std::set<City> six = {t1, t2, t3, t4, t5, t6};
                if (six.size() < 6 || in_tour(t4, t5) || g2 <= bench.eps) continue;
                const double g2_open = g2 + d[t5][t6];
                bool exists = false;
                for (City t7 = 0; t7 < n; ++t7) {
                  for (bool side : {true, false}) {
                    const City t8 = t.step(t7, side);
                    if (six.count(t7) || six.count(t8) || in_tour(t6, t7) || in_tour(t8, t1))
                      continue;
                    const double gain = g2_open - d[t6][t7] + d[t7][t8] - d[t8][t1];
                    exists = exists ||
                             (g2_open - d[t6][t7] > bench.eps && gain > bench.eps &&
                              one_cycle(sequential(edges, {t1, t2, t3, t4, t5, t6, t7, t8}), n));
                  }
                }
                const TourMove move =
                    tour::four_opt_close(bench.view(), t1, t2, t3, t4, t5, t6, g2_open, n - 1);
                EXPECT_TRUE(!exists || move) << t1 << " " << t3 << " " << t5;
                if (!move) continue;
                ++found;
                const std::vector<City> ends(move.end, move.end + move.ends);
                ASSERT_EQ(ends.size(), 8u);
                EXPECT_EQ(std::vector<City>(ends.begin(), ends.begin() + 6),
                          (std::vector<City>{t1, t2, t3, t4, t5, t6}));
                expect_sequential(bench, ends);
                bench.make_and_check(move, sequential(edges, ends), true);
              }
            }
          }
        }
      }
    });
  }
  EXPECT_GT(found, 100u);
}

}  // namespace
}  // namespace vornik
