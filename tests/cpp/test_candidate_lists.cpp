#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "common/interruption.h"
#include "common/point_distance.h"
#include "problem/evaluation.h"
#include "tour/candidate_graph.h"
#include "tour/neighbor_lists.h"
#include "tour/one_tree.h"
#include "tour/quadrant_neighbours.h"

namespace vornik {
namespace {

using Row = std::vector<std::uint32_t>;

// Quadrant lists by scanning every pair: each quadrant's nearest by squared
// coordinate distance, then the nearest overall, the lot ranked by the rule.
std::vector<std::uint32_t> quadrant_by_scan(PointRule rule, const std::vector<double>& p,
                                            std::uint32_t per_quadrant, std::uint32_t k) {
  const auto n = static_cast<std::uint32_t>(p.size() / 2);
  std::vector<std::uint32_t> out;
  with_point_rule(rule, [&]<PointRule Rule>() {
    for (std::uint32_t c = 0; c < n; ++c) {
      std::vector<std::pair<double, std::uint32_t>> quad[4], all;
      for (std::uint32_t x = 0; x < n; ++x) {
        if (x == c) continue;
        const double dx = p[2 * x] - p[2 * c], dy = p[2 * x + 1] - p[2 * c + 1];
        all.push_back({point_distance<Rule>(&p[2 * c], &p[2 * x]), x});
        int q = -1;
        if (dx > 0 && dy >= 0) q = 0;
        if (dx <= 0 && dy > 0) q = 1;
        if (dx < 0 && dy <= 0) q = 2;
        if (dx >= 0 && dy < 0) q = 3;
        if (q >= 0) quad[q].push_back({dx * dx + dy * dy, x});
      }
      std::set<std::uint32_t> chosen;
      for (auto& one : quad) {
        std::sort(one.begin(), one.end());
        for (std::size_t i = 0; i < one.size() && i < per_quadrant; ++i)
          chosen.insert(one[i].second);
      }
      std::sort(all.begin(), all.end());
      for (const auto& [d, x] : all)
        if (chosen.size() < k) chosen.insert(x);
      std::vector<std::pair<double, std::uint32_t>> row;
      for (std::uint32_t x : chosen) row.push_back({point_distance<Rule>(&p[2 * c], &p[2 * x]), x});
      std::sort(row.begin(), row.end());
      for (const auto& [d, x] : row) out.push_back(x);
    }
  });
  return out;
}

std::vector<double> uniform_points(std::mt19937_64& rng, std::uint32_t n, double side) {
  std::uniform_real_distribution<double> u(0.0, side);
  std::vector<double> p(2 * n);
  for (double& c : p) c = u(rng);
  return p;
}

// Integer points on a small grid: many on one axis line with each other,
// many at equal distances, some at one place.
std::vector<double> grid_points(std::mt19937_64& rng, std::uint32_t n) {
  std::uniform_int_distribution<int> u(0, 9);
  std::vector<double> p(2 * n);
  for (double& c : p) c = u(rng);
  return p;
}

// Two tight clusters far apart, one of them a column of points on one x.
std::vector<double> two_clusters(std::mt19937_64& rng, std::uint32_t n) {
  std::uniform_real_distribution<double> u(0.0, 10.0);
  std::vector<double> p(2 * n);
  for (std::uint32_t c = 0; c < n; ++c) {
    const bool far = c % 2 == 1;
    p[2 * c] = far ? 5000.0 : u(rng);
    p[2 * c + 1] = far ? 3000.0 + 7.0 * c : u(rng);
  }
  return p;
}

// A row and a column of integer points crossing, a few of them twice: most
// points have a quadrant with nothing in it.
std::vector<double> cross(std::mt19937_64& rng, std::uint32_t n) {
  std::uniform_int_distribution<int> u(0, 60);
  std::vector<double> p(2 * n);
  for (std::uint32_t c = 0; c < n; ++c) {
    const bool row = c % 2 == 0;
    p[2 * c] = row ? u(rng) : 30.0;
    p[2 * c + 1] = row ? 20.0 : u(rng);
  }
  return p;
}

TEST(QuadrantNeighbours, MatchAScanOfEveryPair) {
  struct Case {
    const char* name;
    std::vector<double> (*points)(std::mt19937_64&, std::uint32_t);
    PointRule rule;
    std::uint32_t n, per_quadrant, k;
  };
  auto uniform = [](std::mt19937_64& rng, std::uint32_t n) { return uniform_points(rng, n, 1e4); };
  // Cells small beside the coordinates, where rounding can move a point
  // across a cell's edge.
  auto far_out = [](std::mt19937_64& rng, std::uint32_t n) {
    std::vector<double> p = uniform_points(rng, n, 50.0);
    for (double& c : p) c += 1e9;
    return p;
  };
  // Every point on one x: a grid one cell wide.
  auto column = [](std::mt19937_64& rng, std::uint32_t n) {
    std::vector<double> p = grid_points(rng, n);
    for (std::uint32_t c = 0; c < n; ++c) p[2 * c] = 4.0;
    return p;
  };
  const Case cases[] = {
      {"uniform", uniform, PointRule::Euc2d, 300, 2, 10},
      {"uniform, one each", uniform, PointRule::Euclidean, 300, 1, 5},
      {"uniform, att", uniform, PointRule::Att, 200, 2, 8},
      {"grid", grid_points, PointRule::Euc2d, 150, 2, 10},
      {"grid, manhattan", grid_points, PointRule::Man2d, 150, 1, 6},
      {"two clusters", two_clusters, PointRule::Ceil2d, 120, 2, 9},
      {"a row and a column", cross, PointRule::Euc2d, 150, 2, 10},
      {"a row and a column, one each", cross, PointRule::Euclidean, 90, 1, 4},
      {"fewer cities than k", uniform, PointRule::Euc2d, 7, 1, 10},
      {"far from the origin", far_out, PointRule::Euc2d, 300, 2, 10},
      {"one column", column, PointRule::Euc2d, 200, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(c.n + c.k);
    const std::vector<double> p = c.points(rng, c.n);
    const std::vector<std::uint32_t> expected =
        quadrant_by_scan(c.rule, p, c.per_quadrant, std::min(c.k, c.n - 1));
    // The sweep over x and the grid (large instances) find the same lists.
    for (QuadrantScan scan : {QuadrantScan::BySize, QuadrantScan::Sweep, QuadrantScan::Grid})
      EXPECT_EQ(quadrant_neighbours(c.rule, p, c.per_quadrant, c.k, scan), expected)
          << static_cast<int>(scan);
  }
}

// Every 1-tree with special city s of the complete graph over the table, by
// trying every set of n edges: s meets two of them and the rest span the
// other cities. Returns the least length and, for each edge, the least length
// of a 1-tree containing it.
struct OneTrees {
  double least = INFINITY;
  std::vector<std::vector<double>> with;  // by edge ends
};
OneTrees one_trees_by_enumeration(const std::vector<std::vector<double>>& c, std::uint32_t s) {
  const auto n = static_cast<std::uint32_t>(c.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t a = 0; a < n; ++a)
    for (std::uint32_t b = a + 1; b < n; ++b) edges.push_back({a, b});
  OneTrees out;
  out.with.assign(n, std::vector<double>(n, INFINITY));
  std::vector<char> pick(edges.size(), 0);
  std::fill(pick.end() - n, pick.end(), 1);
  do {
    std::vector<std::uint32_t> root(n);
    std::iota(root.begin(), root.end(), 0u);
    auto find = [&](std::uint32_t a) {
      while (root[a] != a) a = root[a];
      return a;
    };
    int at_s = 0;
    bool ok = true;
    double length = 0.0;
    for (std::size_t e = 0; e < edges.size() && ok; ++e) {
      if (!pick[e]) continue;
      const auto [a, b] = edges[e];
      length += c[a][b];
      if (a == s || b == s) {
        ++at_s;
        continue;
      }
      const std::uint32_t ra = find(a), rb = find(b);
      if (ra == rb) ok = false;
      root[ra] = rb;
    }
    // n - 2 acyclic edges over the n - 1 other cities span them.
    if (!ok || at_s != 2) continue;
    out.least = std::min(out.least, length);
    for (std::size_t e = 0; e < edges.size(); ++e) {
      if (!pick[e]) continue;
      const auto [a, b] = edges[e];
      out.with[a][b] = out.with[b][a] = std::min(out.with[a][b], length);
    }
  } while (std::next_permutation(pick.begin(), pick.end()));
  return out;
}

CandidateGraph complete_graph(const std::vector<std::vector<double>>& d) {
  const auto n = static_cast<std::uint32_t>(d.size());
  std::vector<std::uint32_t> lists;
  for (std::uint32_t c = 0; c < n; ++c)
    for (std::uint32_t x = 0; x < n; ++x)
      if (x != c) lists.push_back(x);
  return candidate_graph(n, lists.data(), n - 1, n - 1,
                         [&](std::uint32_t a, std::uint32_t b) { return d[a][b]; });
}

std::vector<std::vector<double>> random_table(std::mt19937_64& rng, std::uint32_t n, int top) {
  std::uniform_int_distribution<int> u(1, top);
  std::vector<std::vector<double>> d(n, std::vector<double>(n, 0.0));
  for (std::uint32_t a = 0; a < n; ++a)
    for (std::uint32_t b = a + 1; b < n; ++b) d[a][b] = d[b][a] = u(rng);
  return d;
}

TEST(AlphaNearness, MatchesForcingEachEdgeIntoEveryOneTree) {
  struct Case {
    const char* name;
    std::uint32_t n;
    int top;         // distances 1..top: small tops tie often
    bool penalties;  // random penalties on the cities
  };
  const Case cases[] = {
      {"distinct-ish distances", 7, 1000, false},
      {"many ties", 7, 3, false},
      {"penalised", 7, 100, true},
      {"penalised, ties", 6, 4, true},
      {"three cities", 3, 10, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (int round = 0; round < 4; ++round) {
      std::mt19937_64 rng(100 * k.n + round);
      const auto d = random_table(rng, k.n, k.top);
      std::vector<double> pi(k.n, 0.0);
      if (k.penalties) {
        std::uniform_int_distribution<int> u(-5, 5);
        for (double& v : pi) v = u(rng);
      }
      auto c = d;
      for (std::uint32_t a = 0; a < k.n; ++a)
        for (std::uint32_t b = 0; b < k.n; ++b) c[a][b] = d[a][b] + (pi[a] + pi[b]);
      const CandidateGraph g = complete_graph(d);
      const AlphaNearness got = alpha_nearness(g, pi);
      const OneTrees all = one_trees_by_enumeration(c, got.special);
      EXPECT_EQ(got.bound, all.least - 2.0 * std::accumulate(pi.begin(), pi.end(), 0.0));
      std::uint32_t degrees = 0;
      for (std::uint32_t v : got.degree) degrees += v;
      EXPECT_EQ(degrees, 2 * k.n);
      for (std::uint32_t v = 0; v < k.n; ++v)
        for (std::uint32_t e = g.start[v]; e < g.start[v + 1]; ++e)
          EXPECT_EQ(got.alpha[e], all.with[v][g.to[e]] - all.least) << v << "-" << g.to[e];
    }
  }
}

double shortest_tour(const std::vector<std::vector<double>>& d) {
  const auto n = static_cast<std::uint32_t>(d.size());
  std::vector<std::uint32_t> t(n);
  std::iota(t.begin(), t.end(), 0u);
  double best = INFINITY;
  do {
    double length = d[t[n - 1]][t[0]];
    for (std::uint32_t i = 0; i + 1 < n; ++i) length += d[t[i]][t[i + 1]];
    best = std::min(best, length);
  } while (std::next_permutation(t.begin() + 1, t.end()));
  return best;
}

// The penalties raise the bound of the plain 1-tree and never past the
// shortest tour, on plane instances and on tables without the triangle
// inequality.
TEST(SubgradientPenalties, RaiseTheBoundButNotPastTheShortestTour) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    std::mt19937_64 rng(round);
    std::vector<std::vector<double>> d;
    if (round % 2 == 0) {
      d = random_table(rng, 9, 50);
    } else {
      const std::vector<double> p = uniform_points(rng, 9, 100.0);
      d = point_distance_matrix(PointRule::Euclidean, p);
    }
    const CandidateGraph g = complete_graph(d);
    const std::vector<double> zero(9, 0.0);
    const std::vector<double> pi = subgradient_penalties(g, 200);
    const double plain = alpha_nearness(g, zero).bound;
    const double raised = alpha_nearness(g, pi).bound;
    EXPECT_GE(raised, plain);
    EXPECT_LE(raised, shortest_tour(d) + 1e-9);
  }
}

// Lengths near the largest double overflow the 1-tree's sum (and, penalised,
// its costs): the steps stop at the last finite bound, so the penalties still
// give a 1-tree, and alpha lists come out of every such table: all entries
// 1e308, 1e307 over 100 cities, and random ones up to 1.5e308.
TEST(SubgradientPenalties, StopWhereTheBoundOverflows) {
  struct Case {
    const char* name;
    std::uint32_t n;
    double scale;
    int top;  // entries scale * 1..top
  };
  const Case cases[] = {{"all 1e308", 12, 1e308, 1},
                        {"1e307, 100 cities", 100, 1e307, 1},
                        {"random up to 1.5e308", 30, 1.5e306, 100},
                        {"sum near the largest double", 40, 4e305, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(c.n);
    auto d = random_table(rng, c.n, c.top);
    for (auto& row : d)
      for (double& v : row) v *= c.scale;
    const CandidateGraph g = complete_graph(d);
    const std::vector<double> pi = subgradient_penalties(g, 50);
    for (double v : pi) EXPECT_TRUE(std::isfinite(v));
    const AlphaNearness a = alpha_nearness(g, pi);
    for (double v : a.alpha) EXPECT_FALSE(std::isnan(v));
    const auto lists = candidate_lists(Evaluation::tsp(d), CandidateRule::Alpha, 6);
    ASSERT_EQ(lists->k, 6u);
    for (std::uint32_t city = 0; city < c.n; ++city) {
      const Row row(lists->of(city), lists->of(city) + lists->k);
      EXPECT_EQ(std::set<std::uint32_t>(row.begin(), row.end()).size(), row.size());
      EXPECT_EQ(std::count(row.begin(), row.end(), city), 0);
    }
  }
}

// Two clusters far apart with candidate lists inside each: the graph gets
// the edges of a minimum spanning tree, so the 1-tree spans both.
TEST(CandidateGraph, JoinsCitiesTheListsLeaveApart) {
  std::mt19937_64 rng(8);
  const std::vector<double> p = two_clusters(rng, 20);
  const auto d = point_distance_matrix(PointRule::Euclidean, p);
  std::vector<std::uint32_t> lists;
  for (std::uint32_t c = 0; c < 20; ++c) {
    std::vector<std::uint32_t> others;
    for (std::uint32_t x = 0; x < 20; ++x)
      if (x != c) others.push_back(x);
    std::sort(others.begin(), others.end(),
              [&](std::uint32_t a, std::uint32_t b) { return d[c][a] < d[c][b]; });
    lists.insert(lists.end(), others.begin(), others.begin() + 3);
  }
  const CandidateGraph g = candidate_graph(
      20, lists.data(), 3, 3, [&](std::uint32_t a, std::uint32_t b) { return d[a][b]; });
  const std::vector<double> zero(20, 0.0);
  const AlphaNearness sparse = alpha_nearness(g, zero);
  const AlphaNearness full = alpha_nearness(complete_graph(d), zero);
  EXPECT_NEAR(sparse.bound, full.bound, 1e-9 * full.bound);
}

// Lists from an evaluation: min(k, n - 1) distinct other cities, the same
// object for a copy of the evaluation; quadrant lists ranked by distance,
// alpha lists not (a search reads them to their end); with k >= n - 1 every
// other city.
TEST(CandidateLists, DistinctOthersSharedByCopies) {
  std::mt19937_64 rng(21);
  const std::vector<double> p = uniform_points(rng, 60, 1000.0);
  const Evaluation coords = Evaluation::tsp_coords(PointRule::Euc2d, p);
  const auto table = point_distance_matrix(PointRule::Euc2d, p);
  const Evaluation matrix = Evaluation::tsp(table);
  struct Case {
    const Evaluation* e;
    CandidateRule rule;
    bool by_distance;
  };
  const Case cases[] = {{&coords, CandidateRule::Quadrant, true},
                        {&coords, CandidateRule::Alpha, false},
                        {&matrix, CandidateRule::Alpha, false},
                        // No quadrants without coordinates: the nearest.
                        {&matrix, CandidateRule::Quadrant, true}};
  for (const Case& c : cases) {
    for (std::uint32_t k : {5u, 8u, 100u}) {
      SCOPED_TRACE(static_cast<int>(c.rule) * 1000 + (c.e == &matrix) * 100 + k);
      const auto lists = candidate_lists(*c.e, c.rule, k);
      ASSERT_EQ(lists->k, std::min(k, 59u));
      EXPECT_EQ(lists->by_distance, c.by_distance);
      const Evaluation copy = *c.e;
      EXPECT_EQ(candidate_lists(copy, c.rule, k).get(), lists.get());
      for (std::uint32_t city = 0; city < 60; ++city) {
        const Row row(lists->of(city), lists->of(city) + lists->k);
        EXPECT_EQ(std::set<std::uint32_t>(row.begin(), row.end()).size(), row.size());
        EXPECT_EQ(std::count(row.begin(), row.end(), city), 0);
        if (!c.by_distance) continue;
        for (std::size_t r = 1; r < row.size(); ++r) {
          const double a = table[city][row[r - 1]], b = table[city][row[r]];
          EXPECT_TRUE(a < b || (a == b && row[r - 1] < row[r]));
        }
      }
    }
  }
}

// Groups of 20 points at one place: each point's 12 nearest are its own
// group, so the graph of the nearest falls apart; over points the quadrant
// neighbours join it, over the table the edges of a spanning tree. Either way
// the 1-trees span every city and the lists come out whole.
TEST(CandidateLists, AlphaOverGroupsOfPointsAtOnePlace) {
  std::mt19937_64 rng(4);
  const std::vector<double> centres = uniform_points(rng, 10, 1000.0);
  std::vector<double> p;
  for (int copy = 0; copy < 20; ++copy) p.insert(p.end(), centres.begin(), centres.end());
  const Evaluation coords = Evaluation::tsp_coords(PointRule::Euc2d, p);
  const Evaluation matrix = Evaluation::tsp(point_distance_matrix(PointRule::Euc2d, p));
  for (const Evaluation* e : {&coords, &matrix}) {
    const auto lists = candidate_lists(*e, CandidateRule::Alpha, 6);
    ASSERT_EQ(lists->k, 6u);
    for (std::uint32_t c = 0; c < 200; ++c) {
      const Row row(lists->of(c), lists->of(c) + 6);
      EXPECT_EQ(std::set<std::uint32_t>(row.begin(), row.end()).size(), 6u);
      EXPECT_EQ(std::count(row.begin(), row.end(), c), 0);
    }
  }
}

}  // namespace
}  // namespace vornik

namespace vornik {
namespace {

// A build stopped at any of its interruption points unwinds and leaves
// nothing half-built in the evaluation's cache: the lists asked for again
// are those of an evaluation that was never interrupted. Points far enough
// apart in the build's course are tried, the last few close to its end.
TEST(CandidateLists, BuildStoppedAnywhereKeepsNoHalfBuiltLists) {
  struct Stop {};
  struct Counter {
    int points = 0, stop_at = -1;
  };
  auto count = [](void* context) {
    auto& c = *static_cast<Counter*>(context);
    if (c.points++ == c.stop_at) throw Stop{};
  };
  std::mt19937_64 rng(5);
  const std::vector<double> p = uniform_points(rng, 5000, 1e4);
  const auto table = point_distance_matrix(PointRule::Euc2d, uniform_points(rng, 1500, 1e4));
  for (const bool over_points : {true, false}) {
    for (const CandidateRule rule :
         {CandidateRule::Nearest, CandidateRule::Quadrant, CandidateRule::Alpha}) {
      SCOPED_TRACE(static_cast<int>(rule) + 10 * over_points);
      auto make = [&] {
        return over_points ? Evaluation::tsp_coords(PointRule::Euc2d, p) : Evaluation::tsp(table);
      };
      const auto expected = candidate_lists(make(), rule, 6);
      Counter all;
      {
        const Evaluation e = make();
        const InterruptionScope scope(count, &all);
        (void)candidate_lists(e, rule, 6);
      }
      ASSERT_GT(all.points, 3);
      for (const int stop_at : {0, all.points / 3, all.points - 2, all.points - 1}) {
        const Evaluation e = make();
        Counter stopping{0, stop_at};
        {
          const InterruptionScope scope(count, &stopping);
          EXPECT_THROW((void)candidate_lists(e, rule, 6), Stop) << stop_at;
        }
        const auto again = candidate_lists(e, rule, 6);
        EXPECT_EQ(again->k, expected->k);
        EXPECT_EQ(again->cities, expected->cities) << stop_at;
      }
    }
  }
}

}  // namespace
}  // namespace vornik
