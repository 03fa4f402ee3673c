#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/run_control.h"
#include "test_searches_support.h"
#include "tour/search/tour_search.h"
#include "tour/sequential_reconnect.h"
#include "tour_test_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using namespace tour_testing;
using tour::City;

Matrix random_table(std::mt19937_64& rng, std::uint32_t n, bool plane) {
  Matrix d(n, std::vector<double>(n, 0.0));
  if (plane) {
    std::uniform_real_distribution<double> coord(0.0, 1000.0);
    std::vector<double> x(n), y(n);
    for (City c = 0; c < n; ++c) x[c] = coord(rng), y[c] = coord(rng);
    for (City p = 0; p < n; ++p)
      for (City q = 0; q < n; ++q) d[p][q] = std::hypot(x[p] - x[q], y[p] - y[q]);
  } else {
    std::uniform_int_distribution<int> dist(1, 60);
    for (City p = 0; p < n; ++p)
      for (City q = p + 1; q < n; ++q) d[p][q] = d[q][p] = dist(rng);
  }
  return d;
}

std::vector<City> shuffled(std::mt19937_64& rng, std::uint32_t n) {
  std::vector<City> t(n);
  std::iota(t.begin(), t.end(), City{0});
  std::shuffle(t.begin(), t.end(), rng);
  return t;
}

using EdgeList = std::vector<std::pair<City, City>>;

std::pair<City, City> edge(City a, City b) { return {std::min(a, b), std::max(a, b)}; }

EdgeList tour_edges(const std::vector<City>& t) {
  EdgeList out;
  for (std::size_t k = 0; k < t.size(); ++k) out.push_back(edge(t[k], t[(k + 1) % t.size()]));
  std::sort(out.begin(), out.end());
  return out;
}

// The edges of the tour after the sequential move with ends `ends` (2k
// cities), when they form one cycle through every city; empty otherwise.
// Found by editing the edge list and walking it, independent of positions.
EdgeList reconnected_by_walking(const std::vector<City>& tour, const std::vector<City>& ends) {
  const std::size_t n = tour.size(), k = ends.size() / 2;
  EdgeList edges = tour_edges(tour);
  for (std::size_t e = 0; e < k; ++e) {
    auto it = std::find(edges.begin(), edges.end(), edge(ends[2 * e], ends[2 * e + 1]));
    if (it == edges.end()) return {};
    edges.erase(it);
  }
  for (std::size_t e = 0; e < k; ++e) {
    const City a = ends[2 * e + 1], b = ends[(2 * e + 2) % (2 * k)];
    if (a == b) return {};
    edges.push_back(edge(a, b));
  }
  std::sort(edges.begin(), edges.end());
  std::vector<std::vector<std::size_t>> at(n);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    at[edges[i].first].push_back(i);
    at[edges[i].second].push_back(i);
  }
  for (const auto& list : at)
    if (list.size() != 2) return {};
  // Follow edges, never the one just used, until back at city 0.
  std::size_t used = at[0][0], visited = 1;
  City c = edges[used].first == 0 ? edges[used].second : edges[used].first;
  while (c != 0) {
    used = at[c][0] == used ? at[c][1] : at[c][0];
    c = edges[used].first == c ? edges[used].second : edges[used].first;
    if (++visited > n) return {};
  }
  return visited == n ? edges : EdgeList{};
}

// k distinct tour edges in random order, each read either way round.
std::vector<City> random_cut_ends(std::mt19937_64& rng, const std::vector<City>& tour,
                                  std::size_t k) {
  std::vector<std::size_t> at(tour.size());
  std::iota(at.begin(), at.end(), std::size_t{0});
  std::shuffle(at.begin(), at.end(), rng);
  std::vector<City> ends;
  for (std::size_t e = 0; e < k; ++e) {
    City a = tour[at[e]], b = tour[(at[e] + 1) % tour.size()];
    if (rng() % 2) std::swap(a, b);
    ends.push_back(a);
    ends.push_back(b);
  }
  return ends;
}

template <int K>
void check_reconnections(std::uint32_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const Matrix d = random_table(rng, n, false);
  tour::ArrayTour<TableDistance> tour(TableDistance{&d});
  tour.assign(shuffled(rng, n));
  int feasible = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // Start from a tour the array reads in a random direction and rotation.
    if (trial % 7 == 0) tour.reverse_path(tour.at(rng() % n), tour.at(rng() % n));
    tour.commit();
    const std::vector<City> before = tour.order();
    const std::vector<City> ends = random_cut_ends(rng, before, K);
    const EdgeList expected = reconnected_by_walking(before, ends);
    const std::size_t mark = tour.mark();
    const bool made = tour::reconnect_sequential<K>(tour, ends.data());
    ASSERT_EQ(made, !expected.empty()) << n << " " << trial;
    if (!made) {
      ASSERT_EQ(tour.order(), before);
      ASSERT_EQ(tour.mark(), mark);
      continue;
    }
    ++feasible;
    ASSERT_EQ(tour_edges(tour.order()), expected) << n << " " << trial;
    for (City c = 0; c < n; ++c) {
      ASSERT_EQ(tour.pos(tour.at(c)), c);
      ASSERT_EQ(tour.step_length(c, true), d[c][tour.next(c)]);
      ASSERT_EQ(tour.step_length(c, false), d[c][tour.prev(c)]);
    }
    if (trial % 2 == 0) {
      tour.rollback_to(mark);
      ASSERT_EQ(tour.order(), before);
      for (City c = 0; c < n; ++c) ASSERT_EQ(tour.step_length(c, true), d[c][tour.next(c)]);
    }
  }
  EXPECT_GT(feasible, 0) << n;
}

// Random cut sets, adjacent cuts and single-city paths included: the
// position check agrees with walking the edited edge list, a feasible move
// leaves exactly the expected edges with their lengths, an infeasible one
// leaves the tour and its journal alone, and a rollback restores the array.
TEST(SequentialReconnect, AgreesWithWalkingTheEdgesAndRollsBack) {
  for (std::uint32_t n : {8u, 9u, 12u, 20u}) {
    check_reconnections<2>(n, n);
    check_reconnections<3>(n, n + 100);
    check_reconnections<4>(n, n + 200);
    check_reconnections<5>(n, n + 300);
  }
}

// The largest gain of a sequential 4-opt move on eight distinct cities that
// leaves one cycle, over every choice of t1..t8. Some rotation of such a
// move has all its partial gains positive, so the search must see it.
double best_four_opt_gain(const Matrix& d, const std::vector<City>& t) {
  const std::uint32_t n = static_cast<std::uint32_t>(t.size());
  std::vector<std::uint32_t> pos(n);
  for (std::uint32_t p = 0; p < n; ++p) pos[t[p]] = p;
  auto neighbour = [&](City c, bool next) { return t[(pos[c] + (next ? 1 : n - 1)) % n]; };
  double best = 0.0;
  std::array<City, 8> e;
  auto distinct = [&](int upto) {
    for (int i = 0; i < upto; ++i)
      for (int j = i + 1; j < upto; ++j)
        if (e[i] == e[j]) return false;
    return true;
  };
  for (City t1 = 0; t1 < n; ++t1)
    for (bool s1 : {true, false})
      for (City t3 = 0; t3 < n; ++t3)
        for (bool s3 : {true, false})
          for (City t5 = 0; t5 < n; ++t5)
            for (bool s5 : {true, false})
              for (City t7 = 0; t7 < n; ++t7)
                for (bool s7 : {true, false}) {
                  e = {t1, neighbour(t1, s1), t3, neighbour(t3, s3),
                       t5, neighbour(t5, s5), t7, neighbour(t7, s7)};
                  if (!distinct(8)) continue;
                  double gain = 0.0;
                  for (int k = 0; k < 4; ++k)
                    gain += d[e[2 * k]][e[2 * k + 1]] - d[e[2 * k + 1]][e[(2 * k + 2) % 8]];
                  if (gain <= best) continue;
                  const std::vector<City> ends(e.begin(), e.end());
                  if (reconnected_by_walking(t, ends).empty()) continue;
                  best = gain;
                }
  return best;
}

struct DeepCase {
  std::uint32_t n;
  bool plane;
  std::uint64_t seed;
};

class DeepDescent : public ::testing::TestWithParam<DeepCase> {};

// With the 4-opt step on at full breadth, a descent repeated until a whole
// pass finds nothing leaves no improving sequential 4-opt move, and its
// reported gains add up to the true change.
TEST_P(DeepDescent, LeavesNoImprovingFourOptMove) {
  const DeepCase c = GetParam();
  std::mt19937_64 rng(c.seed);
  const Matrix d = random_table(rng, c.n, c.plane);
  const std::vector<City> lists = full_lists(d);
  tour::TourSearch<TableDistance> search(TableDistance{&d}, lists.data(), c.n - 1, c.n - 1, 1e-9);
  search.set_breadth(c.n, c.n);
  search.set_deep_breadth(c.n, c.n, c.n);
  const std::vector<City> start = shuffled(rng, c.n);
  search.load(start);
  double length = tour_length(d, start);
  double gain;
  do {
    search.queue_all();
    gain = search.descend();
    length -= gain;
  } while (gain > 0.0);
  const std::vector<City>& end = search.tour().order();
  EXPECT_NEAR(tour_length(d, end), length, 1e-6);
  EXPECT_LE(best_four_opt_gain(d, end), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Instances, DeepDescent,
                         ::testing::Values(DeepCase{9, false, 1}, DeepCase{12, true, 2},
                                           DeepCase{16, false, 3}, DeepCase{20, true, 4},
                                           DeepCase{20, false, 5}, DeepCase{25, false, 6},
                                           DeepCase{25, true, 7}, DeepCase{30, false, 8}));

// Runs with the 4-opt step repeat under a seed.
TEST(IteratedLocalSearch, FourOptRunRepeatsUnderASeed) {
  std::mt19937_64 rng(8);
  const Evaluation e = Evaluation::tsp(random_table(rng, 200, true));
  IteratedLocalSearchOptions options;
  options.four_opt = true;
  auto final_state = [&](std::uint64_t seed) {
    ProblemHandle p = make_problem(MoveKind::Tsp, e);
    LocalSearchHandle s = make_search(std::make_unique<IteratedLocalSearch>(
        p, TerminationFunction::max_iterations(300), true, seed, options));
    s.with_lock([](LocalSearch& x) {
      RunControl unwatched;
      return x.run(false, unwatched);
    });
    return p.with_lock([](Problem& q) { return dynamic_cast<ArrayProblem&>(q).state(); });
  };
  EXPECT_EQ(final_state(3), final_state(3));
}

}  // namespace
}  // namespace vornik
