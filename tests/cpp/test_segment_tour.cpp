#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "test_searches_support.h"
#include "tour/array_tour.h"
#include "tour/search/tour_search.h"
#include "tour/segment_tour.h"
#include "tour/sequential_reconnect.h"
#include "tour_test_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using namespace tour_testing;
using tour::City;
using Array = tour::ArrayTour<TableDistance>;
using Segments = tour::SegmentTour<TableDistance>;

Matrix plane_table(std::mt19937_64& rng, std::uint32_t n) {
  std::uniform_real_distribution<double> coord(0.0, 1000.0);
  std::vector<double> x(n), y(n);
  for (City c = 0; c < n; ++c) x[c] = coord(rng), y[c] = coord(rng);
  Matrix d(n, std::vector<double>(n, 0.0));
  for (City p = 0; p < n; ++p)
    for (City q = 0; q < n; ++q) d[p][q] = std::hypot(x[p] - x[q], y[p] - y[q]);
  return d;
}

// The tour read forwards from city 0.
std::vector<City> from_zero(const std::vector<City>& order) {
  std::vector<City> out(order.size());
  const auto at = std::find(order.begin(), order.end(), City{0}) - order.begin();
  for (std::size_t k = 0; k < order.size(); ++k) out[k] = order[(at + k) % order.size()];
  return out;
}

// The two tours are one cycle; the segment tour may read it the other way
// round, and then every answer comes mirrored.
void expect_same_tour(const Array& array, const Segments& segments, const Matrix& d,
                      std::mt19937_64& rng, int move) {
  const std::uint32_t n = array.size();
  ASSERT_EQ(segments.size(), n);
  const bool same_way = segments.next(0) == array.next(0);
  for (City c = 0; c < n; ++c) {
    ASSERT_EQ(segments.next(c), same_way ? array.next(c) : array.prev(c)) << "move " << move;
    ASSERT_EQ(segments.prev(c), same_way ? array.prev(c) : array.next(c)) << "move " << move;
    ASSERT_EQ(segments.step_length(c, true), d[c][segments.next(c)]);
  }
  for (int k = 0; k < 20; ++k) {
    const City a = rng() % n, b = rng() % n, c = rng() % n;
    ASSERT_EQ(segments.between(a, b, c), same_way ? array.between(a, b, c) : array.between(c, b, a))
        << "move " << move;
  }
  // The whole sequence, and the keys pos() gives rising along it.
  std::vector<City> order = segments.order();
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    ASSERT_EQ(segments.next(order[k]), order[k + 1]);
    ASSERT_LT(segments.pos(order[k]), segments.pos(order[k + 1]));
  }
  if (!same_way) std::reverse(order.begin(), order.end());
  ASSERT_EQ(from_zero(order), from_zero(array.order())) << "move " << move;
}

// k distinct tour edges of `order`, each read either way round.
std::vector<City> random_cut_ends(std::mt19937_64& rng, const std::vector<City>& order, int k) {
  std::vector<std::size_t> at(order.size());
  std::iota(at.begin(), at.end(), std::size_t{0});
  std::shuffle(at.begin(), at.end(), rng);
  std::vector<City> ends;
  for (int e = 0; e < k; ++e) {
    City a = order[at[e]], b = order[(at[e] + 1) % order.size()];
    if (rng() % 2) std::swap(a, b);
    ends.push_back(a);
    ends.push_back(b);
  }
  return ends;
}

// Random 2-opt moves, segment moves (sequential 3-opt: Or-opt and its
// relatives), 4-opt moves, plain reversals, marks with rollbacks and commits,
// made on both tours; after each, the segment tour must be the array's tour.
// The sizes reach tours of one or two segments, the store laid out afresh
// many times over, and long runs of segments.
class SegmentTourMatchesArray : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SegmentTourMatchesArray, MoveForMove) {
  const std::uint32_t n = GetParam();
  std::mt19937_64 rng(n);
  const Matrix d = plane_table(rng, n);
  Array array(TableDistance{&d});
  Segments segments(TableDistance{&d});
  std::vector<City> start(n);
  std::iota(start.begin(), start.end(), City{0});
  std::shuffle(start.begin(), start.end(), rng);
  array.assign(start);
  segments.assign(start);
  expect_same_tour(array, segments, d, rng, -1);
  std::size_t array_mark = 0, segments_mark = 0;
  bool marked = false;
  for (int move = 0; move < 3000; ++move) {
    const std::uint32_t kind = rng() % 10;
    if (kind < 4) {
      const City a = rng() % n, c = rng() % n;
      const City b = array.next(a), e = array.next(c);
      if (a == c || b == c || a == e) continue;
      array.exchange(a, b, c, e);
      segments.exchange(a, b, c, e);
    } else if (kind < 6 && n >= 8) {
      const std::vector<City> ends = random_cut_ends(rng, array.order(), kind == 4 ? 3 : 4);
      const bool made = kind == 4 ? tour::reconnect_sequential<3>(array, ends.data())
                                  : tour::reconnect_sequential<4>(array, ends.data());
      const bool also = kind == 4 ? tour::reconnect_sequential<3>(segments, ends.data())
                                  : tour::reconnect_sequential<4>(segments, ends.data());
      ASSERT_EQ(made, also) << "move " << move;
    } else if (kind < 8) {
      // The path forward from `from` to `to` as the array reads it.
      const City from = rng() % n, to = rng() % n;
      const bool same_way = segments.next(0) == array.next(0);
      array.reverse_path(from, to);
      if (same_way) {
        segments.reverse_path(from, to);
      } else {
        segments.reverse_path(to, from);
      }
    } else if (kind == 8) {
      if (marked && rng() % 2) {
        array.rollback_to(array_mark);
        segments.rollback_to(segments_mark);
        marked = false;
      } else {
        array_mark = array.mark();
        segments_mark = segments.mark();
        marked = true;
      }
    } else {
      array.commit();
      segments.commit();
      marked = false;
    }
    expect_same_tour(array, segments, d, rng, move);
    if (HasFatalFailure()) return;
  }
  array.rollback();
  segments.rollback();
  expect_same_tour(array, segments, d, rng, 3000);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SegmentTourMatchesArray,
                         ::testing::Values(3u, 5u, 9u, 17u, 64u, 250u, 1000u));

// Paths of about a segment's length and shorter (and their complements,
// nearly the whole tour) are reversed city by city across the segments that
// hold them: reversals of every length up to a few segments, from every
// place, with rollbacks, after splits have left segments of every length,
// must give the array's tour.
class SegmentTourShortReversals : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SegmentTourShortReversals, MatchArray) {
  const std::uint32_t n = GetParam();
  const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(n)));
  std::mt19937_64 rng(n + 7);
  const Matrix d = plane_table(rng, n);
  Array array(TableDistance{&d});
  Segments segments(TableDistance{&d});
  std::vector<City> start(n);
  std::iota(start.begin(), start.end(), City{0});
  std::shuffle(start.begin(), start.end(), rng);
  array.assign(start);
  segments.assign(start);
  for (int move = 0; move < 2000; ++move) {
    const bool same_way = segments.next(0) == array.next(0);
    const std::vector<City> order = array.order();
    const std::size_t at = rng() % n;
    // Up to four segments' length, or all but that many cities.
    std::size_t length = 1 + rng() % std::min<std::size_t>(n, 4 * side + 2);
    if (rng() % 4 == 0) length = n - std::min<std::size_t>(n - 1, length);
    const City from = order[at], to = order[(at + length - 1) % n];
    if (move % 50 == 49) {
      // A long reversal now and then splits segments.
      const City c = rng() % n;
      array.reverse_path(from, c);
      same_way ? segments.reverse_path(from, c) : segments.reverse_path(c, from);
    } else if (move % 97 == 0) {
      array.rollback();
      segments.rollback();
    } else {
      array.reverse_path(from, to);
      same_way ? segments.reverse_path(from, to) : segments.reverse_path(to, from);
    }
    expect_same_tour(array, segments, d, rng, move);
    if (HasFatalFailure()) return;
  }
  array.rollback();
  segments.rollback();
  expect_same_tour(array, segments, d, rng, 2000);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SegmentTourShortReversals,
                         ::testing::Values(5u, 16u, 100u, 1000u, 3000u));

// The whole search over the segment tour ends on a tour it measures right
// and that no 2-opt move over the candidates shortens.
TEST(SegmentTour, TourSearchDescendsToA2OptOptimum) {
  std::mt19937_64 rng(11);
  const std::uint32_t n = 400;
  const Matrix d = plane_table(rng, n);
  const std::vector<City> lists = full_lists(d);
  tour::TourSearch<TableDistance, Segments> search(TableDistance{&d}, lists.data(), n - 1, 8, 1e-9);
  std::vector<City> start(n);
  std::iota(start.begin(), start.end(), City{0});
  std::shuffle(start.begin(), start.end(), rng);
  search.load(start);
  const double before = search.length();
  search.queue_all();
  const double gain = search.descend();
  const std::vector<City> order = search.tour().order();
  std::vector<City> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (City c = 0; c < n; ++c) ASSERT_EQ(sorted[c], c);
  double length = 0.0;
  for (std::size_t k = 0; k < n; ++k) length += d[order[k]][order[(k + 1) % n]];
  EXPECT_NEAR(before - gain, length, 1e-6);
  EXPECT_NEAR(search.length(), length, 1e-6);
  EXPECT_LT(length, 0.2 * before);
  // No 2-opt move with its new edge (a, c) to one of a's 8 candidates pays.
  const Segments& tour = search.tour();
  for (City a = 0; a < n; ++a)
    for (bool forward : {true, false})
      for (std::uint32_t r = 0; r < 8; ++r) {
        const City b = tour.step(a, forward), c = lists[std::size_t{a} * (n - 1) + r];
        const City e = tour.step(c, forward);
        if (c == b || e == a) continue;
        EXPECT_LE(d[a][b] + d[c][e] - d[a][c] - d[b][e], 1e-6) << a << " " << c;
      }
}

}  // namespace
}  // namespace vornik
