#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "common/point_distance.h"
#include "problem/evaluation.h"
#include "tour/neighbor_lists.h"
#include "tour/spread_neighbours.h"

namespace vornik {
namespace {

// Gaussian clusters around `centres`, `per` points each.
std::vector<double> clusters(std::mt19937_64& rng, const std::vector<double>& centres,
                             std::uint32_t per, double sigma) {
  std::normal_distribution<double> g(0.0, sigma);
  std::vector<double> p;
  for (std::size_t c = 0; c + 1 < centres.size(); c += 2)
    for (std::uint32_t i = 0; i < per; ++i) {
      p.push_back(centres[c] + g(rng));
      p.push_back(centres[c + 1] + g(rng));
    }
  return p;
}

std::vector<double> flat(const Matrix& m) {
  std::vector<double> out;
  for (const auto& row : m) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// The rule read off the plane: others nearest first, each taken when its
// direction (atan2) is more than 60 degrees from every one taken before.
std::vector<std::uint32_t> spread_by_angles(const std::vector<double>& p, std::uint32_t count) {
  const auto n = static_cast<std::uint32_t>(p.size() / 2);
  std::vector<std::uint32_t> out;
  for (std::uint32_t c = 0; c < n; ++c) {
    std::vector<std::pair<double, std::uint32_t>> others;
    for (std::uint32_t x = 0; x < n; ++x)
      if (x != c)
        others.push_back({std::hypot(p[2 * x] - p[2 * c], p[2 * x + 1] - p[2 * c + 1]), x});
    std::sort(others.begin(), others.end());
    std::vector<double> taken;
    std::vector<std::uint32_t> row;
    for (const auto& [d, x] : others) {
      if (row.size() == count) break;
      const double dir = std::atan2(p[2 * x + 1] - p[2 * c + 1], p[2 * x] - p[2 * c]);
      bool apart = true;
      for (double t : taken) {
        double diff = std::fabs(dir - t);
        if (diff > std::numbers::pi) diff = 2 * std::numbers::pi - diff;
        apart = apart && diff > std::numbers::pi / 3;
      }
      if (!apart) continue;
      taken.push_back(dir);
      row.push_back(x);
    }
    while (row.size() < count) row.push_back(c);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// From distances alone the rule finds what the angles on the plane give, with
// the nearest lists to start from or without: uniform points, clusters, and a
// row of points (whose rows fill up with the city itself: two directions
// only).
TEST(SpreadNeighbours, MatchTheAnglesOnThePlane) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1000.0);
  std::vector<double> uniform(2 * 80), row;
  for (double& c : uniform) c = u(rng);
  for (int i = 0; i < 30; ++i) {
    row.push_back(u(rng));
    row.push_back(0.0);
  }
  const std::vector<std::vector<double>> cases = {
      uniform, clusters(rng, {0, 0, 1000, 0, 0, 1000, 1000, 1000, 500, 500}, 20, 40.0), row};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<double>& p = cases[k];
    const std::vector<double> d = flat(point_distance_matrix(PointRule::Euclidean, p));
    const auto n = static_cast<std::uint32_t>(p.size() / 2);
    // The nearest lists, tried first, change nothing.
    const auto nearest =
        neighbor_lists(Evaluation::tsp(point_distance_matrix(PointRule::Euclidean, p)), 8);
    for (std::uint32_t count : {1u, 4u, 6u}) {
      const std::vector<std::uint32_t> want = spread_by_angles(p, count);
      EXPECT_EQ(spread_neighbours(n, d.data(), count), want);
      for (std::uint32_t width : {3u, 8u})
        EXPECT_EQ(spread_neighbours(n, d.data(), count, nearest->cities.data(), nearest->k, width),
                  want);
    }
  }
}

// Distances that are not positive and finite are never taken: a city that has
// only such distances left fills its row with itself.
TEST(SpreadNeighbours, TakeOnlyPositiveFiniteDistances) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // City 1 sits on city 0; city 2 is at infinity from 0 and 1, NaN from 3;
  // city 3 is 5 from 0 and 1.
  const std::vector<double> d = {0,   0,   inf, 5,    //
                                 0,   0,   inf, 5,    //
                                 inf, inf, 0,   nan,  //
                                 5,   5,   nan, 0};
  EXPECT_EQ(spread_neighbours(4, d.data(), 3),
            (std::vector<std::uint32_t>{3, 0, 0, 3, 1, 1, 2, 2, 2, 0, 3, 3}));
}

// Candidate edges between the clusters of a ring: every pair of clusters next
// to each other on the ring that some candidate edge joins.
std::uint32_t ring_sides_joined(const NeighborLists& lists, std::uint32_t groups,
                                std::uint32_t per) {
  std::set<std::uint32_t> sides;
  for (std::uint32_t c = 0; c < groups * per; ++c)
    for (std::uint32_t r = 0; r < lists.k; ++r) {
      const std::uint32_t a = c / per, b = lists.of(c)[r] / per;
      if ((a + 1) % groups == b) sides.insert(a);
      if ((b + 1) % groups == a) sides.insert(b);
    }
  return static_cast<std::uint32_t>(sides.size());
}

// Tight clusters on a ring, far apart: a short tour runs round the ring, so
// the candidates must join each cluster to both of its neighbours. The
// nearest of a city all lie in its own cluster; on the plane the quadrant
// neighbours join the clusters, and a table of the same distances must do as
// well (a spanning tree alone leaves one side of the ring out).
TEST(CandidateLists, AlphaOverATableJoinsClustersAsOverPoints) {
  std::mt19937_64 rng(3);
  const std::uint32_t groups = 8, per = 25;
  std::vector<double> centres;
  for (std::uint32_t g = 0; g < groups; ++g) {
    centres.push_back(5000.0 * std::cos(2 * std::numbers::pi * g / groups));
    centres.push_back(5000.0 * std::sin(2 * std::numbers::pi * g / groups));
  }
  const std::vector<double> p = clusters(rng, centres, per, 60.0);
  const Evaluation coords = Evaluation::tsp_coords(PointRule::Euc2d, p);
  const Evaluation table = Evaluation::tsp(point_distance_matrix(PointRule::Euc2d, p));
  for (const Evaluation* e : {&coords, &table}) {
    SCOPED_TRACE(e == &table ? "table" : "points");
    EXPECT_EQ(ring_sides_joined(*candidate_lists(*e, CandidateRule::Alpha, 6), groups, per),
              groups);
  }
}

}  // namespace
}  // namespace vornik
