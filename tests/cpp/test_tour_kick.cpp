#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "problem/rng.h"
#include "tour/search/kick.h"
#include "tour_operator_support.h"

namespace vornik {
namespace {

using namespace tour_testing;

// The tour read from city 0 in the direction in which 0's next city is the
// smaller of its two neighbours, so both readings of one cycle compare equal.
std::vector<City> canonical(const std::vector<City>& t) {
  const std::size_t n = t.size();
  const std::size_t at = std::find(t.begin(), t.end(), City{0}) - t.begin();
  const bool ahead = t[(at + 1) % n] < t[(at + n - 1) % n];
  std::vector<City> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back(t[ahead ? (at + k) % n : (at + n - k) % n]);
  return out;
}

TEST(TourKick, PutsTheThreeSegmentsBackInReverseOrder) {
  struct Case {
    City a;
    std::uint32_t lb, lc, ld;
    std::vector<City> after;
    double cost;
  };
  // Cities 0..9 at x = 0..9 on a line, visited in order.
  const Case cases[] = {
      // B = 1 2, C = 3 4 5, D = 6: 0 D C B 7; edges of 1 each replaced by
      // (0, 6), (6, 3), (5, 1), (2, 7).
      {0, 2, 3, 1, {0, 6, 3, 4, 5, 1, 2, 7, 8, 9}, 6 + 3 + 4 + 5 - 4},
      // Round the end of the array: B = 9 0, C = 1, D = 2 3, then 4.
      {8, 2, 1, 2, {8, 2, 3, 1, 9, 0, 4, 5, 6, 7}, 6 + 2 + 8 + 4 - (1 + 1 + 1 + 1)},
  };
  for (const Case& c : cases) {
    OperatorBench bench(line({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const std::vector<City> before = bench.tour.order();
    const tour::Kick kick = tour::double_bridge(bench.view(), c.a, c.lb, c.lc, c.ld);
    EXPECT_DOUBLE_EQ(kick.cost, c.cost) << c.a;
    EXPECT_DOUBLE_EQ(kick.move.gain, -c.cost);
    tour::make_move(bench.tour, kick.move);
    EXPECT_EQ(canonical(bench.tour.order()), canonical(c.after)) << c.a;
    EXPECT_NEAR(bench.length() - 18.0, c.cost, 1e-12);
    bench.expect_ends_cover(before, kick.move.end, kick.move.ends);
    // The four removed edges are the ones a kick that is taken back restores.
    for (const auto& [x, y] : kick.removed) EXPECT_EQ(edges_of(before).count(edge(x, y)), 1u);
    EXPECT_EQ(edges_of(before).size() - 4, [&] {
      std::size_t kept = 0;
      for (const Edge& e : edges_of(bench.tour.order())) kept += edges_of(before).count(e);
      return kept;
    }());
  }
}

TEST(TourKick, StartsAtTheDrawnCityWithTheLongestEdgeBeyondItsShortest) {
  // Points on a line with a gap: the tour edge 3 -> 4 is 10 long and the
  // way back, 9 -> 0, 18; every other edge is 1, as is each city's shortest
  // candidate edge. The excess is largest at 9, then at 3.
  const std::vector<double> x = {0, 1, 2, 3, 13, 14, 15, 16, 17, 18};
  OperatorBench bench(line(x), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::vector<double> shortest(10);
  for (City c = 0; c < 10; ++c) shortest[c] = bench.distances[std::size_t{c} * 9];
  Xoshiro128pp random = Xoshiro128pp::from_seed(5);
  // With many draws every city is drawn: the start is the largest excess.
  EXPECT_EQ(tour::kick_start(bench.view(), random, 500, shortest.data()), 9u);
  shortest[9] = 100.0;
  EXPECT_EQ(tour::kick_start(bench.view(), random, 500, shortest.data()), 3u);
}

}  // namespace
}  // namespace vornik
