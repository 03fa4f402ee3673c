#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/run_control.h"
#include "local_search/steepest_descent/steepest_descent.h"
#include "test_searches_support.h"
#include "tour/neighbor_lists.h"
#include "tour/search/tour_search.h"
#include "tour_test_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using namespace tour_testing;
using tour::City;
using TF = TerminationFunction;

Matrix random_symmetric(std::mt19937_64& rng, std::uint32_t n, int max_distance) {
  std::uniform_int_distribution<int> dist(1, max_distance);
  Matrix d(n, std::vector<double>(n, 0.0));
  for (std::uint32_t p = 0; p < n; ++p)
    for (std::uint32_t q = p + 1; q < n; ++q) d[p][q] = d[q][p] = dist(rng);
  return d;
}

// The tour as a cycle in a canonical reading: from city 0, towards its
// smaller neighbour.
std::vector<City> canonical(std::vector<City> t) {
  std::rotate(t.begin(), std::find(t.begin(), t.end(), City{0}), t.end());
  if (t.size() > 2 && t.back() < t[1]) std::reverse(t.begin() + 1, t.end());
  return t;
}

std::vector<City> shuffled(std::mt19937_64& rng, std::uint32_t n) {
  std::vector<City> t(n);
  std::iota(t.begin(), t.end(), City{0});
  std::shuffle(t.begin(), t.end(), rng);
  return t;
}

// The best 2-opt or Or-opt gain of the tour found by trying every move:
// every pair of edges reconnected the other way, and every segment of one
// to three cities moved, either way round, between any two adjacent cities.
double best_gain_by_brute_force(const Matrix& d, const std::vector<City>& t) {
  const std::size_t n = t.size();
  const double before = tour_length(d, t);
  double best = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      std::vector<City> u = t;
      std::reverse(u.begin() + i, u.begin() + j + 1);
      best = std::max(best, before - tour_length(d, u));
    }
  for (std::size_t len = 1; len <= 3; ++len)
    for (std::size_t s = 0; s < n; ++s) {
      // Rotate so the segment opens the array, then cut it out.
      std::vector<City> u(t.begin() + s, t.end());
      u.insert(u.end(), t.begin(), t.begin() + s);
      std::vector<City> seg(u.begin(), u.begin() + len), rest(u.begin() + len, u.end());
      for (std::size_t gap = 1; gap <= rest.size(); ++gap)
        for (bool flip : {false, true}) {
          std::vector<City> w(rest.begin(), rest.begin() + gap);
          if (flip) {
            w.insert(w.end(), seg.rbegin(), seg.rend());
          } else {
            w.insert(w.end(), seg.begin(), seg.end());
          }
          w.insert(w.end(), rest.begin() + gap, rest.end());
          best = std::max(best, before - tour_length(d, w));
        }
    }
  return best;
}

struct DescentCase {
  std::uint32_t n;
  bool plane;
  std::uint64_t seed;
  // Candidate lists shuffled, read to their end.
  bool shuffled = false;
  // Longest chain of steps (0: none).
  std::uint32_t chain = 0;
};

class TourDescent : public ::testing::TestWithParam<DescentCase> {};

// With every city a candidate and the 3-opt step at full breadth, a descent
// repeated until a whole pass finds nothing leaves no improving 2-opt or
// Or-opt move, and its reported gains add up to the true change.
TEST_P(TourDescent, LeavesNoImprovingTwoOptOrOrOptMove) {
  const DescentCase c = GetParam();
  std::mt19937_64 rng(c.seed);
  const Matrix d = c.plane ? random_plane(rng, c.n) : random_symmetric(rng, c.n, 50);
  std::vector<City> lists = full_lists(d);
  if (c.shuffled)
    for (City x = 0; x < c.n; ++x)
      std::shuffle(lists.begin() + x * (c.n - 1), lists.begin() + (x + 1) * (c.n - 1), rng);
  tour::TourSearch<TableDistance> search(TableDistance{&d}, lists.data(), c.n - 1, c.n - 1, 1e-9);
  search.set_breadth(c.n, c.n);
  search.set_ranked_by_distance(!c.shuffled);
  search.set_chain_depth(c.chain);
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
  EXPECT_LE(best_gain_by_brute_force(d, end), 1e-9);
  std::vector<City> sorted = end;
  std::sort(sorted.begin(), sorted.end());
  for (City k = 0; k < c.n; ++k) ASSERT_EQ(sorted[k], k);
}

INSTANTIATE_TEST_SUITE_P(
    Instances, TourDescent,
    ::testing::Values(DescentCase{8, false, 1}, DescentCase{9, true, 2}, DescentCase{12, false, 3},
                      DescentCase{17, true, 4}, DescentCase{25, false, 5}, DescentCase{40, true, 6},
                      DescentCase{60, false, 7}, DescentCase{9, true, 8, true},
                      DescentCase{25, false, 9, true}, DescentCase{60, true, 10, true},
                      DescentCase{25, false, 11, false, 5}, DescentCase{40, true, 12, false, 5},
                      DescentCase{60, true, 13, true, 5}));

// Where every tour has an infinite edge (a city none reaches in finite
// length), or the few edges a move adds up overflow, a gain can be infinite
// or NaN. No such gain counts: a descent with every move switched on takes
// only moves whose gain is a real number and ends, and each move shortens
// what the tour's finite edges add up to.
TEST(TourDescent, EndsWhereLengthsAreInfiniteOrOverflow) {
  struct Case {
    const char* name;
    double scale;  // entries scale * 1..50
    bool infinite_row;
  };
  const Case cases[] = {{"a row of inf", 1.0, true},
                        {"sums overflow", 3.5e306, false},
                        {"sums of three overflow", 1.5e306, false},
                        {"both", 3.5e306, true}};
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      constexpr std::uint32_t n = 14;
      std::mt19937_64 rng(seed);
      Matrix d = random_symmetric(rng, n, 50);
      for (auto& row : d)
        for (double& v : row) v *= c.scale;
      if (c.infinite_row)
        for (std::uint32_t x = 0; x < n; ++x)
          if (x != 3) d[3][x] = d[x][3] = INFINITY;
      const std::vector<City> lists = full_lists(d);
      // The least gain as the search sets it: a trillionth of the longest
      // finite edge, above rounding noise.
      tour::TourSearch<TableDistance> search(TableDistance{&d}, lists.data(), n - 1, n - 1,
                                             1e-12 * 50 * c.scale);
      search.set_deep_breadth(5, 3, 2);
      search.set_chain_depth(5);
      search.load(shuffled(rng, n));
      // The finite edges' sum, scaled down so that it cannot overflow.
      auto finite_part = [&] {
        const std::vector<City>& t = search.tour().order();
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
          const double e = d[t[k]][t[(k + 1) % n]];
          if (std::isfinite(e)) sum += e / c.scale;
        }
        return sum;
      };
      // Asked before each city, so between two calls at most one move is
      // made: its true gain, measured on the scaled edges, must be positive.
      constexpr std::uint64_t kCityLimit = 100000;
      std::uint64_t cities = 0, worse = 0;
      double last = finite_part();
      auto next_city = [&] {
        const double now = finite_part();
        if (now > last * (1 + 1e-12)) ++worse;
        last = now;
        return ++cities < kCityLimit;
      };
      for (int pass = 0; pass < 50; ++pass) {
        search.queue_all();
        // (The sum of the gains may overflow; each one is finite.)
        const double gain = search.descend(next_city);
        ASSERT_LT(cities, kCityLimit) << "the descent does not end";
        if (gain == 0.0) break;
      }
      next_city();
      EXPECT_EQ(worse, 0u) << "moves that lengthen the tour";
      std::vector<City> sorted = search.tour().order();
      std::sort(sorted.begin(), sorted.end());
      for (City k = 0; k < n; ++k) ASSERT_EQ(sorted[k], k);
    }
  }
}

// Where no single 2-opt, Or-opt or 3-opt move shortens a tour, chains of
// steps of up to four exchanges still find shorter tours on some instances;
// every gain they report is the true change, and a chain that finds nothing
// undoes its steps.
TEST(TourChain, ShortensToursThatNoSingleMoveShortens) {
  constexpr std::uint32_t n = 80, k = 8;
  int shortened = 0;
  for (std::uint64_t seed = 20; seed < 40; ++seed) {
    std::mt19937_64 rng(seed);
    const Matrix d = random_plane(rng, n);
    const std::vector<City> lists = full_lists(d);
    tour::TourSearch<TableDistance> search(TableDistance{&d}, lists.data(), n - 1, k, 1e-9);
    search.load(shuffled(rng, n));
    do search.queue_all();
    while (search.descend() > 0.0);
    const std::vector<City> local_optimum = search.tour().order();
    const double before = tour_length(d, local_optimum);
    search.set_chain_depth(5);
    search.queue_all();
    const double gain = search.descend();
    if (gain > 0.0) {
      ++shortened;
      EXPECT_NEAR(tour_length(d, search.tour().order()), before - gain, 1e-6) << seed;
    } else {
      EXPECT_EQ(search.tour().order(), local_optimum) << seed;
    }
  }
  EXPECT_GT(shortened, 0);
}

// The kick draws positions (with several draws it starts at the drawn city
// whose edge to its successor is the longest beyond its shortest candidate
// edge, the first of equals), then three segment lengths, and turns
// a B C D e into a D C B e; the change it reports is the true one.
TEST(TourKick, IsADoubleBridgeOfTheDrawnSegments) {
  for (std::uint64_t seed = 0; seed < 120; ++seed) {
    const std::uint32_t kick_draws = 1 + static_cast<std::uint32_t>(seed % 3) * 2;
    std::mt19937_64 rng(seed);
    const std::uint32_t n = 11 + static_cast<std::uint32_t>(seed % 20);
    const std::uint32_t span = 1 + static_cast<std::uint32_t>(seed % ((n - 2) / 3));
    const Matrix d = random_symmetric(rng, n, 30);
    // Candidates: a few cities per city, not the nearest, so that the
    // shortest candidate edge is not simply the nearest city's; or none, when
    // the shortest counts as 0.
    const std::uint32_t k = seed % 4 == 0 ? 0 : 3;
    std::vector<City> some(std::size_t{n} * k);
    for (City c = 0; c < n; ++c)
      for (std::uint32_t r = 0; r < k; ++r) some[std::size_t{c} * k + r] = (c + 2 + r * 3) % n;
    tour::TourSearch<TableDistance> search(TableDistance{&d}, some.data(), k, k, 1e-9);
    search.set_ranked_by_distance(false);
    search.set_kick_draws(kick_draws);
    const std::vector<City> start = shuffled(rng, n);
    search.load(start);
    // Scramble the array's own reading first, so positions and direction
    // differ from the start order.
    search.queue_all();
    search.descend();
    search.commit();
    const std::vector<City> before = search.tour().order();

    Xoshiro128pp draws = Xoshiro128pp::from_seed(seed);
    Xoshiro128pp copy = draws;
    const double delta = search.kick(draws, span);

    auto excess = [&](std::uint32_t q) {
      const City c = before[q];
      double shortest = k == 0 ? 0.0 : d[c][some[std::size_t{c} * k]];
      for (std::uint32_t r = 1; r < k; ++r)
        shortest = std::min(shortest, d[c][some[std::size_t{c} * k + r]]);
      return d[c][before[(q + 1) % n]] - shortest;
    };
    std::uint32_t p = copy.below(n);
    for (std::uint32_t draw = 1; draw < kick_draws; ++draw) {
      const std::uint32_t q = copy.below(n);
      if (excess(q) > excess(p)) p = q;
    }
    const std::uint32_t lb = 1 + copy.below(span), lc = 1 + copy.below(span),
                        ld = 1 + copy.below(span);
    std::vector<City> from_a;
    for (std::uint32_t k = 0; k < n; ++k) from_a.push_back(before[(p + k) % n]);
    std::vector<City> expected{from_a[0]};
    auto append = [&](std::uint32_t first, std::uint32_t len) {
      expected.insert(expected.end(), from_a.begin() + first, from_a.begin() + first + len);
    };
    append(1 + lb + lc, ld);
    append(1 + lb, lc);
    append(1, lb);
    expected.insert(expected.end(), from_a.begin() + 1 + lb + lc + ld, from_a.end());

    EXPECT_EQ(canonical(search.tour().order()), canonical(expected)) << "seed " << seed;
    EXPECT_DOUBLE_EQ(delta, tour_length(d, expected) - tour_length(d, before)) << "seed " << seed;
    search.rollback();
    EXPECT_EQ(search.tour().order(), before);
  }
}

// After a kick, the descent that stops once the kick is taken back ends
// either on the tour before the kick or where the whole descent ends, and
// reports the true change. Both outcomes are common.
TEST(TourKick, DescentStopsOnlyOnTheTourBeforeTheKick) {
  constexpr std::uint32_t n = 60, k = 8;
  int taken_back = 0, other = 0;
  for (std::uint64_t seed = 0; seed < 4; ++seed) {
    std::mt19937_64 rng(seed);
    const Matrix d = random_plane(rng, n);
    const std::vector<City> lists = full_lists(d);
    tour::TourSearch<TableDistance> search(TableDistance{&d}, lists.data(), n - 1, k, 1e-9);
    search.set_chain_depth(5);
    search.load(shuffled(rng, n));
    search.queue_all();
    search.descend();
    search.commit();
    Xoshiro128pp draws = Xoshiro128pp::from_seed(seed);
    for (int kick = 0; kick < 200; ++kick) {
      const std::vector<City> before = canonical(search.tour().order());
      const double length = tour_length(d, before);
      const double delta = search.kick(draws, 8);
      tour::TourSearch<TableDistance> whole = search;
      const double whole_gain = whole.descend();
      const double gain = search.descend_after_kick([] { return true; }, delta);
      const std::vector<City> after = search.tour().order();
      ASSERT_NEAR(tour_length(d, after), length + delta - gain, 1e-6) << seed << " " << kick;
      if (canonical(after) == before) {
        ++taken_back;
      } else {
        ASSERT_EQ(after, whole.tour().order()) << seed << " " << kick;
        ASSERT_EQ(gain, whole_gain) << seed << " " << kick;
        ++other;
      }
      // Keep shorter tours and go back from longer ones, as the search does.
      if (gain >= delta) {
        search.commit();
      } else {
        search.rollback();
        ASSERT_EQ(canonical(search.tour().order()), before) << seed << " " << kick;
      }
    }
  }
  EXPECT_GT(taken_back, 0);
  EXPECT_GT(other, 0);
}

// A table accessor that asks the tour to read its edges afresh.
struct TableReadDistance {
  static constexpr bool kTableRead = true;
  const Matrix* d;
  double operator()(City a, City b) const { return (*d)[a][b]; }
};

// The tour's edge lengths, kept beside the array or read afresh: after any
// mix of reversals, wrapping ones included, and rollbacks, every length is
// the distance between the two cities the edge now joins, and the tour is
// the same whichever way its lengths come.
template <class Dist>
std::vector<City> check_lengths_through_reversals(std::uint32_t n) {
  std::mt19937_64 rng(n);
  const Matrix d = random_symmetric(rng, n, 1000);
  tour::ArrayTour<Dist> tour(Dist{&d});
  tour.assign(shuffled(rng, n));
  auto expect_lengths = [&](int step) {
    for (City c = 0; c < n; ++c) {
      ASSERT_EQ(tour.step_length(c, true), d[c][tour.next(c)]) << n << " " << step;
      ASSERT_EQ(tour.step_length(c, false), d[c][tour.prev(c)]) << n << " " << step;
    }
  };
  expect_lengths(-1);
  std::uniform_int_distribution<City> city(0, n - 1);
  for (int step = 0; step < 200; ++step) {
    const std::size_t mark = tour.mark();
    tour.reverse_path(city(rng), city(rng));
    tour.reverse_path(city(rng), city(rng));
    expect_lengths(step);
    if (step % 3 == 0) {
      tour.rollback_to(mark);
      expect_lengths(step);
    }
  }
  return tour.order();
}

TEST(ArrayTourLengths, FollowReversalsAndRollbacks) {
  for (std::uint32_t n : {8u, 9u, 16u, 31u}) {
    const std::vector<City> kept = check_lengths_through_reversals<TableDistance>(n);
    const std::vector<City> read = check_lengths_through_reversals<TableReadDistance>(n);
    EXPECT_EQ(kept, read) << n;
  }
}

// ---- the search through the problem interface ------------------------------

LocalSearchHandle ils_search(const ProblemHandle& p, const TF& t, bool minimize,
                             std::uint64_t seed) {
  return make_search(std::make_unique<IteratedLocalSearch>(p, t, minimize, seed));
}

RunLog run(const LocalSearchHandle& s) {
  return s.with_lock([](LocalSearch& x) {
    RunControl unwatched;
    return x.run(true, unwatched);
  });
}

State best_state_of(const ProblemHandle& p) {
  return p.with_lock([](Problem& q) { return dynamic_cast<ArrayProblem&>(q).best_state(); });
}
State state_of(const ProblemHandle& p) {
  return p.with_lock([](Problem& q) { return dynamic_cast<ArrayProblem&>(q).state(); });
}

// The log's best values never get worse, its last row holds the value of
// the problem's state and best state, and every row's best was reached.
void expect_consistent_log(const RunLog& log, const ProblemHandle& p, const Evaluation& e,
                           bool minimize) {
  ASSERT_GE(log.size(), 2u);
  for (std::size_t r = 1; r < log.size(); ++r) {
    if (minimize) {
      EXPECT_LE(log[r].best_value, log[r - 1].best_value + 1e-9 * std::fabs(log[r - 1].best_value));
    } else {
      EXPECT_GE(log[r].best_value, log[r - 1].best_value - 1e-9 * std::fabs(log[r - 1].best_value));
    }
    EXPECT_GE(log[r].elapsed_ns, log[r - 1].elapsed_ns);
  }
  const double best = log.back().best_value;
  EXPECT_NEAR(e.eval(best_state_of(p)), best, 1e-9 * std::fabs(best));
  EXPECT_NEAR(eval_of(p), log.back().current_value, 1e-9 * std::fabs(best));
}

// A tour run ends on the shortest tour its rows logged. The rows before the
// last add up gains (and what merges into the best tour save); the last one
// measures the tour afresh, so the two agree to rounding.
void expect_ends_on_its_logged_best(const RunLog& log, const ProblemHandle& p) {
  double least = log.front().best_value;
  for (std::size_t r = 0; r + 1 < log.size(); ++r) least = std::min(least, log[r].best_value);
  EXPECT_NEAR(log.back().best_value, least, 1e-9 * least);
  EXPECT_EQ(eval_of(p), log.back().best_value);
}

// Where a run went: the kick of each new best and its length, and the tour
// it ended on. Two runs that reach the same tour can still differ here.
struct RunPath {
  std::vector<std::pair<std::uint64_t, double>> bests;
  State tour;
  bool operator==(const RunPath&) const = default;
};
RunPath path_of(const RunLog& log, const ProblemHandle& p) {
  RunPath path{{}, state_of(p)};
  for (const auto& row : log) path.bests.emplace_back(row.iteration, row.best_value);
  return path;
}

TEST(IteratedLocalSearch, TourRunImprovesLogsAndKeepsFirstCity) {
  std::mt19937_64 rng(5);
  const Evaluation e = Evaluation::tsp(random_plane(rng, 120));
  ProblemHandle p = make_problem(MoveKind::Tsp, e);
  const double start = eval_of(p);
  const RunLog log = run(ils_search(p, TF::max_iterations(300), true, 9));
  expect_consistent_log(log, p, e, true);
  EXPECT_LT(log.back().best_value, 0.5 * start);
  EXPECT_EQ(log.front().best_value, start);
  EXPECT_EQ(log.back().iteration, 300u);
  // The first city of the start state stays first.
  EXPECT_EQ(state_of(p)[0], 0u);
}

// A tour run keeps kicked tours somewhat longer than the one before the
// kick, so the tour it holds at the end is often not its best (with a margin
// of five mean edges, almost never): the problem must still end on the best
// tour the log reports.
TEST(IteratedLocalSearch, TourRunKeepingWorseToursEndsOnItsBest) {
  std::mt19937_64 rng(14);
  const Evaluation e = Evaluation::tsp(random_plane(rng, 150));
  for (double margin : {0.0, 0.3, 5.0}) {
    SCOPED_TRACE(margin);
    ProblemHandle p = make_problem(MoveKind::Tsp, e);
    IteratedLocalSearchOptions options;
    options.worse_margin = margin;
    const RunLog log = run(make_search(
        std::make_unique<IteratedLocalSearch>(p, TF::max_iterations(400), true, 3, options)));
    expect_consistent_log(log, p, e, true);
    expect_ends_on_its_logged_best(log, p);
  }
}

// The best value a tour run logs is the length of the tour it holds as its
// best at that moment, also after that tour took over stretches of a longer
// kept one (late in a run that happens more often than a new best by the
// walk itself): wherever the run stops, its last logged best is the length
// of the tour it ends on.
TEST(IteratedLocalSearch, TourRunStoppedAnywhereEndsOnTheBestItLogged) {
  std::mt19937_64 rng(23);
  const Evaluation e = Evaluation::tsp(random_plane(rng, 1000));
  for (std::uint64_t seed : {1, 2})
    for (std::uint64_t kicks : {2000, 3000, 4000}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", kicks " << kicks);
      ProblemHandle p = make_problem(MoveKind::Tsp, e);
      const RunLog log = run(ils_search(p, TF::max_iterations(kicks), true, seed));
      ASSERT_GE(log.size(), 2u);
      const double logged = log[log.size() - 2].best_value;
      EXPECT_NEAR(log.back().best_value, logged, 1e-9 * logged);
    }
}

// A shake keeps kicks whatever they cost once the best tour has not got
// shorter for a while: the run still ends on the best tour it logged, takes
// another path than an unshaken run of the same seed (other new bests, or
// another tour), and repeats itself.
TEST(IteratedLocalSearch, ShakenTourRunEndsOnItsBestAndRepeats) {
  std::mt19937_64 rng(31);
  const Evaluation e = Evaluation::tsp(random_plane(rng, 80));
  auto shaken_run = [&](double shake_after) {
    ProblemHandle p = make_problem(MoveKind::Tsp, e);
    IteratedLocalSearchOptions options;
    options.shake_after = shake_after;
    options.shake_kicks = 2.0;
    const RunLog log = run(make_search(
        std::make_unique<IteratedLocalSearch>(p, TF::max_iterations(3000), true, 5, options)));
    expect_consistent_log(log, p, e, true);
    expect_ends_on_its_logged_best(log, p);
    return path_of(log, p);
  };
  const RunPath shaken = shaken_run(0.5);
  EXPECT_EQ(shaken_run(0.5), shaken);
  EXPECT_NE(shaken_run(0.0), shaken);
}

// Long kicks use a span of their own, cut to what the tour has room for
// like the short one: a run with only long kicks takes the path of a run
// whose short span is that long, also where the span exceeds a third of the
// tour; a run that mixes both takes another path than either, and than
// the same draws with one span, and ends on the best tour it logged.
TEST(IteratedLocalSearch, LongKicksUseTheirSpanCutToTheTour) {
  std::mt19937_64 rng(41);
  const Evaluation e = Evaluation::tsp(random_plane(rng, 60));
  auto run_with = [&](double long_share, std::uint32_t short_span, std::uint32_t long_span) {
    ProblemHandle p = make_problem(MoveKind::Tsp, e);
    IteratedLocalSearchOptions options;
    options.long_kick_share = long_share;
    options.kick_span = short_span;
    options.long_kick_span = long_span;
    const RunLog log = run(make_search(
        std::make_unique<IteratedLocalSearch>(p, TF::max_iterations(600), true, 8, options)));
    expect_consistent_log(log, p, e, true);
    expect_ends_on_its_logged_best(log, p);
    return path_of(log, p);
  };
  for (std::uint32_t span : {7u, 300u}) {
    SCOPED_TRACE(span);
    EXPECT_EQ(run_with(1.0, 2, span), run_with(0.0, span, 2));
  }
  const RunPath mixed = run_with(0.5, 2, 300);
  EXPECT_NE(mixed, run_with(0.5, 2, 2));
  EXPECT_NE(mixed, run_with(0.0, 2, 300));
  EXPECT_NE(mixed, run_with(1.0, 2, 300));
}

TEST(IteratedLocalSearch, SameSeedSameRunDifferentSeedOtherKicks) {
  std::mt19937_64 rng(6);
  const Evaluation e = Evaluation::tsp(random_plane(rng, 200));
  auto final_state = [&](std::uint64_t seed) {
    ProblemHandle p = make_problem(MoveKind::Tsp, e);
    const RunLog log = run(ils_search(p, TF::max_iterations(200), true, seed));
    std::vector<double> values;
    for (const auto& r : log) values.push_back(r.best_value);
    return std::make_pair(state_of(p), values);
  };
  EXPECT_EQ(final_state(3), final_state(3));
  EXPECT_NE(final_state(3).first, final_state(4).first);
}

TEST(IteratedLocalSearch, SecondRunContinuesFromTheFirstRunsTour) {
  std::mt19937_64 rng(7);
  const Evaluation e = Evaluation::tsp(random_plane(rng, 60));
  ProblemHandle p = make_problem(MoveKind::Tsp, e);
  const LocalSearchHandle s = ils_search(p, TF::max_iterations(50), true, 1);
  const RunLog first = run(s);
  const RunLog second = run(s);
  EXPECT_NEAR(second.front().best_value, first.back().best_value, 1e-9 * first.back().best_value);
  // The final rows sum the tour afresh, maybe read the other way round: equal
  // tours may differ in the last bits.
  EXPECT_LE(second.back().best_value, first.back().best_value * (1.0 + 1e-12));
}

TEST(IteratedLocalSearch, ZeroIterationsLeavesTheStateAlone) {
  std::mt19937_64 rng(8);
  const Evaluation e = Evaluation::tsp(random_plane(rng, 30));
  ProblemHandle p = make_problem(MoveKind::Reverse, e);
  const State before = state_of(p);
  const RunLog log = run(ils_search(p, TF::max_iterations(0), true, 1));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].best_value, log[1].best_value);
  EXPECT_EQ(log[1].iteration, 0u);
  EXPECT_EQ(state_of(p), before);
}

// Problems the tour search does not take: the move type's own descent and
// kicks. At the end the state is the best state, and no single move of the
// move type improves it.
struct GenericCase {
  const char* name;
  MoveKind kind;
  bool minimize;
  int instance;  // 0 qap, 1 bins, 2 asymmetric tsp, 3 small tsp
};

class GenericIls : public ::testing::TestWithParam<GenericCase> {};

TEST_P(GenericIls, EndsAtALocalOptimumOfTheMoveType) {
  const GenericCase c = GetParam();
  std::mt19937_64 rng(11);
  Evaluation e = c.instance == 0   ? random_qap(rng, 9)
                 : c.instance == 1 ? Evaluation::empty_space({3, 5, 2, 7, 4, 4, 6, 1, 3, 5}, 10)
                 : c.instance == 2 ? random_tour(rng, 10, false, 0, 20)
                                   : random_tour(rng, 6, true, 0, 20);
  ProblemHandle p = make_problem(c.kind, e);
  const RunLog log = run(ils_search(p, TF::max_iterations(40), c.minimize, 2));
  expect_consistent_log(log, p, e, c.minimize);
  // The run ends on its best state, not on a rotation or a plateau
  // neighbour of it that a later kick reached.
  EXPECT_EQ(state_of(p), best_state_of(p));
  const double end = eval_of(p);
  // A steepest descent from the end state finds nothing to improve.
  const RunLog check =
      run(make_search(std::make_unique<SteepestDescent>(p, TF::always_true(), c.minimize)));
  EXPECT_EQ(check.back().best_value, end);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GenericIls,
    ::testing::Values(GenericCase{"qap_swap_min", MoveKind::Swap, true, 0},
                      GenericCase{"qap_reverse_max", MoveKind::Reverse, false, 0},
                      GenericCase{"bins_swap_min", MoveKind::Swap, true, 1},
                      GenericCase{"atsp_reverse_min", MoveKind::Reverse, true, 2},
                      GenericCase{"tsp_max", MoveKind::Tsp, false, 2},
                      GenericCase{"small_tsp", MoveKind::Swap, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Stops the run at its `stop_at`-th check (a signal, say).
struct StopAtCheck final : RunObserver {
  int stop_at = 0, checks = 0;
  void check() override {
    if (++checks >= stop_at) throw Cancellation();
  }
  void progress(const RunLogEntry&) override {}
};

// Stopped anywhere (inside a kick, a descent or between kicks), a run on a
// problem outside the tour search also ends on its best state.
TEST(IteratedLocalSearch, StoppedRunOnOtherProblemsEndsOnItsBestState) {
  std::mt19937_64 rng(17);
  const Evaluation e = random_qap(rng, 40);
  for (int stop_at = 1; stop_at <= 6; ++stop_at) {
    SCOPED_TRACE(stop_at);
    ProblemHandle p = make_problem(MoveKind::Swap, e);
    const LocalSearchHandle s = ils_search(p, TF::always_true(), true, 3);
    StopAtCheck observer;
    observer.stop_at = stop_at;
    RunControl::Timing timing;
    timing.first_check = timing.check_every = std::chrono::microseconds(200);
    RunControl control(observer, timing);
    EXPECT_THROW(s.with_lock([&](LocalSearch& x) { return x.run(false, control); }), Cancellation);
    EXPECT_FALSE(p.broken());
    EXPECT_EQ(state_of(p), best_state_of(p));
  }
}

// The constructor refuses options no run can use, naming the option; the
// defaults and the ends of each range pass.
TEST(IteratedLocalSearch, ConstructorChecksEveryOption) {
  std::mt19937_64 rng(12);
  ProblemHandle p = make_problem(MoveKind::Swap, Evaluation::tsp(random_plane(rng, 20)));
  using O = IteratedLocalSearchOptions;
  struct Case {
    const char* name;
    void (*set)(O&);
    bool accepted;
  };
  const Case cases[] = {
      {"defaults", [](O&) {}, true},
      {"neighbors", [](O& o) { o.neighbors = 0; }, false},
      {"the candidate rule", [](O& o) { o.candidates = static_cast<CandidateRule>(3); }, false},
      {"kick_span", [](O& o) { o.kick_span = 0; }, false},
      {"long_kick_span", [](O& o) { o.long_kick_span = 0; }, false},
      {"long_kick_share", [](O& o) { o.long_kick_share = 1.5; }, false},
      {"long_kick_share",
       [](O& o) { o.long_kick_share = std::numeric_limits<double>::quiet_NaN(); }, false},
      {"long_kick_share", [](O& o) { o.long_kick_share = 1.0; }, true},
      {"kick_draws", [](O& o) { o.kick_draws = 0; }, false},
      {"kick_draws", [](O& o) { o.kick_draws = kMaxKickDraws + 1; }, false},
      {"kick_draws", [](O& o) { o.kick_draws = kMaxKickDraws; }, true},
      {"worse_margin", [](O& o) { o.worse_margin = -0.1; }, false},
      {"worse_margin", [](O& o) { o.worse_margin = INFINITY; }, false},
      {"worse_margin", [](O& o) { o.worse_margin = 0.0; }, true},
      {"worse_rate", [](O& o) { o.worse_rate = 2.0; }, false},
      {"shake_after", [](O& o) { o.shake_after = 1e300; }, false},
      {"shake_after", [](O& o) { o.shake_after = std::numeric_limits<double>::quiet_NaN(); },
       false},
      {"shake_kicks", [](O& o) { o.shake_kicks = -1.0; }, false},
      {"shake_kicks", [](O& o) { o.shake_kicks = kMaxKicksPerCity; }, true},
      {"kick_moves", [](O& o) { o.kick_moves = 0; }, false},
      {"kick_moves", [](O& o) { o.kick_moves = kMaxKickMoves + 1; }, false},
      {"kick_moves", [](O& o) { o.kick_moves = kMaxKickMoves; }, true},
      {"chain_depth", [](O& o) { o.chain_depth = 0xFFFFFFFFu; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    O options;
    c.set(options);
    if (c.accepted) {
      EXPECT_NO_THROW(IteratedLocalSearch(p, TF::always_true(), true, std::uint64_t{1}, options));
      continue;
    }
    try {
      IteratedLocalSearch(p, TF::always_true(), true, std::uint64_t{1}, options);
      ADD_FAILURE() << "accepted";
    } catch (const Rejection& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.name, 0), 0u) << e.what();
    }
  }
}

TEST(IteratedLocalSearch, SetProblemRefusesAMultiNeighbor) {
  std::mt19937_64 rng(12);
  const Evaluation e = Evaluation::tsp(random_plane(rng, 20));
  ProblemHandle p = make_problem(MoveKind::Swap, e);
  ProblemHandle multi_problem = make_problem(multi({simple(MoveKind::Swap)}), e);
  const LocalSearchHandle s = ils_search(p, TF::max_iterations(5), true, 1);
  EXPECT_THROW(s.with_lock([&](LocalSearch& x) { x.set_problem(multi_problem); }), InternalFailure);
}

TEST(IteratedLocalSearch, RunRefusesAMultiNeighbor) {
  std::mt19937_64 rng(12);
  const Evaluation e = Evaluation::tsp(random_plane(rng, 20));
  ProblemHandle p = make_problem(multi({simple(MoveKind::Swap)}), e);
  EXPECT_THROW(run(ils_search(p, TF::max_iterations(5), true, 1)), InternalFailure);
}

// Over points and over the table of the same points a run takes the same
// steps when the candidates are the same: the nearest cities, and the
// alpha-nearness ones wherever no quadrant neighbours join them (GEO, 3D).
// Planar points with alpha candidates see a few more edges than the table.
TEST(IteratedLocalSearch, PointsRunTheTablesRun) {
  std::mt19937_64 rng(13);
  for (PointRule rule : {PointRule::Euclidean, PointRule::Euc2d, PointRule::Att, PointRule::Geo,
                         PointRule::Max2d, PointRule::Euc3d}) {
    const std::size_t dim = point_dimension(rule);
    std::uniform_real_distribution<double> u(rule == PointRule::Geo ? -60.0 : 0.0,
                                             rule == PointRule::Geo ? 60.0 : 1000.0);
    std::vector<double> points(150 * dim);
    for (double& c : points) c = u(rng);
    // A few repeated points: zero-length edges and tied candidates.
    for (std::size_t q = 0; q < dim; ++q) points[7 * dim + q] = points[3 * dim + q];
    const Evaluation coords = Evaluation::tsp_coords(rule, points);
    const Evaluation table =
        Evaluation::tsp(point_distance_matrix(rule, stored_points(rule, points)));
    const bool planar = rule != PointRule::Geo && dim == 2;
    for (CandidateRule candidates : {CandidateRule::Nearest, CandidateRule::Alpha}) {
      SCOPED_TRACE(10 * static_cast<int>(rule) + static_cast<int>(candidates));
      IteratedLocalSearchOptions options;
      options.candidates = candidates;
      auto search = [&](const ProblemHandle& p) {
        return make_search(
            std::make_unique<IteratedLocalSearch>(p, TF::max_iterations(80), true, 4, options));
      };
      ProblemHandle pc = make_problem(MoveKind::Tsp, coords);
      ProblemHandle pt = make_problem(MoveKind::Tsp, table);
      const std::vector<Row> rows_c = rows_of(run(search(pc)));
      const std::vector<Row> rows_t = rows_of(run(search(pt)));
      EXPECT_LT(rows_c.back().best, 0.5 * rows_c.front().best);
      EXPECT_LT(rows_t.back().best, 0.5 * rows_t.front().best);
      if (candidates == CandidateRule::Alpha && planar) continue;
      EXPECT_TRUE(rows_equal(rows_c, rows_t));
      EXPECT_EQ(state_of(pc), state_of(pt));
    }
  }
}

TEST(NeighborLists, NearestFirstSharedByCopies) {
  const Evaluation e = Evaluation::tsp({{0, 5, 1, 9}, {5, 0, 2, 2}, {1, 2, 0, 4}, {9, 2, 4, 0}});
  const Evaluation copy = e;
  const auto lists = neighbor_lists(e, 2);
  ASSERT_EQ(lists->k, 2u);
  EXPECT_EQ(std::vector<std::uint32_t>(lists->of(0), lists->of(0) + 2),
            (std::vector<std::uint32_t>{2, 1}));
  // Ties go to the smaller city: 1 is at 2 from both 2 and 3.
  EXPECT_EQ(std::vector<std::uint32_t>(lists->of(1), lists->of(1) + 2),
            (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(neighbor_lists(copy, 2).get(), lists.get());
  EXPECT_EQ(neighbor_lists(e, 9)->k, 3u);
}

}  // namespace
}  // namespace vornik
