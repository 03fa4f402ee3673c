// The asymmetric tour as a symmetric one over twins: lengths map exactly,
// tours map back in either reading direction, and the candidate lists keep
// each twin first and only crossing edges after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "tour/twin_tour.h"

namespace vornik {
namespace {

using tour::City;
using tour::TwinDistance;

std::vector<double> random_table(std::uint32_t n, std::uint64_t seed, int high) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> value(0, high);
  std::vector<double> d(std::size_t{n} * n, 0.0);
  for (std::uint32_t a = 0; a < n; ++a)
    for (std::uint32_t b = 0; b < n; ++b)
      if (a != b) d[std::size_t{a} * n + b] = value(rng);
  return d;
}

double asymmetric_length(const std::vector<double>& d, const std::vector<City>& order) {
  const std::size_t n = order.size();
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) sum += d[order[k] * n + order[(k + 1) % n]];
  return sum;
}

double symmetric_length(const TwinDistance& dist, const std::vector<City>& twins) {
  double sum = 0.0;
  for (std::size_t k = 0; k < twins.size(); ++k)
    sum += dist(twins[k], twins[(k + 1) % twins.size()]);
  return sum;
}

TEST(TwinTour, DistancesFollowTheDefinition) {
  const std::uint32_t n = 7;
  const std::vector<double> d = random_table(n, 1, 50);
  const TwinDistance dist{d.data(), n, tour::twin_edge_length(d.data(), n)};
  for (City a = 0; a < 2 * n; ++a)
    for (City b = 0; b < 2 * n; ++b) {
      if (a == b) continue;
      const bool a_exit = a >= n, b_exit = b >= n;
      const City ca = a % n, cb = b % n;
      double expected;
      if (a_exit == b_exit) {
        expected = INFINITY;
      } else if (ca == cb) {
        expected = dist.twin;
      } else {
        expected = a_exit ? d[ca * n + cb] : d[cb * n + ca];
      }
      EXPECT_EQ(dist(a, b), expected) << a << " " << b;
      EXPECT_EQ(dist(a, b), dist(b, a));
    }
  // Below every crossing edge by more than their range.
  std::vector<double> off;
  for (City a = 0; a < n; ++a)
    for (City b = 0; b < n; ++b)
      if (a != b) off.push_back(d[a * n + b]);
  const auto [lo, hi] = std::minmax_element(off.begin(), off.end());
  EXPECT_LT(dist.twin, *lo - (*hi - *lo));
}

// Every order of 6 cities: the symmetric length is the asymmetric one plus n
// twin edges, exactly; the order comes back from the twins read either way
// round and from any rotation.
TEST(TwinTour, EveryOrderMapsThereAndBackWithItsLength) {
  const std::uint32_t n = 6;
  const std::vector<double> d = random_table(n, 2, 1000);
  const TwinDistance dist{d.data(), n, tour::twin_edge_length(d.data(), n)};
  std::vector<City> order(n);
  std::iota(order.begin(), order.end(), 0);
  int seen = 0;
  do {
    const std::vector<City> twins = tour::twin_order(order);
    ASSERT_EQ(twins.size(), 2u * n);
    EXPECT_EQ(symmetric_length(dist, twins), asymmetric_length(d, order) + n * dist.twin);
    std::vector<City> turned(twins.rbegin(), twins.rend());
    for (std::uint32_t shift = 0; shift < 2 * n; ++shift) {
      std::vector<City> rotated = twins;
      std::rotate(rotated.begin(), rotated.begin() + shift, rotated.end());
      EXPECT_EQ(tour::asymmetric_order(rotated, order[0]), order);
      std::rotate(turned.begin(), turned.begin() + 1, turned.end());
      EXPECT_EQ(tour::asymmetric_order(turned, order[0]), order);
    }
    // Read from another first city: the same cycle, rotated.
    std::vector<City> from_third(order.begin() + 2, order.end());
    from_third.insert(from_third.end(), order.begin(), order.begin() + 2);
    EXPECT_EQ(tour::asymmetric_order(twins, order[2]), from_third);
    ++seen;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(seen, 720);
}

// A tour that leaves some city apart from its twin has an infinite length:
// no such tour is ever shorter than one that maps back.
TEST(TwinTour, TwinsApartMakeAnInfiniteTour) {
  const std::uint32_t n = 5;
  const std::vector<double> d = random_table(n, 3, 9);
  const TwinDistance dist{d.data(), n, tour::twin_edge_length(d.data(), n)};
  std::vector<City> twins = tour::twin_order({0, 1, 2, 3, 4});
  std::swap(twins[1], twins[2]);  // 0, 1, 5, 6, ...
  EXPECT_EQ(symmetric_length(dist, twins), INFINITY);
}

class TwinLists : public ::testing::TestWithParam<CandidateRule> {};

TEST_P(TwinLists, TwinFirstThenCrossingEdgesOnly) {
  const std::uint32_t n = 30, k = 6;
  // Few distinct lengths: ties everywhere.
  const std::vector<double> d = random_table(n, 4, 3);
  const double twin = tour::twin_edge_length(d.data(), n);
  const TwinDistance dist{d.data(), n, twin};
  const auto lists = tour::twin_candidate_lists(d.data(), n, twin, GetParam(), k);
  ASSERT_EQ(lists->k, k + 1);
  ASSERT_EQ(lists->cities.size(), std::size_t{2} * n * (k + 1));
  EXPECT_EQ(lists->by_distance, GetParam() != CandidateRule::Alpha);
  EXPECT_GE(lists->distance_bound, std::fabs(twin));
  for (City c = 0; c < 2 * n; ++c) {
    const City* list = lists->of(c);
    EXPECT_EQ(list[0], c < n ? c + n : c - n);
    for (std::uint32_t r = 1; r <= k; ++r) {
      EXPECT_NE(list[r] < n, c < n) << "a crossing edge joins an entry and an exit";
      EXPECT_NE(list[r] % n, c % n);
      EXPECT_TRUE(std::isfinite(dist(c, list[r])));
      if (lists->by_distance && r > 1) {
        EXPECT_LE(dist(c, list[r - 1]), dist(c, list[r]));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, TwinLists,
                         ::testing::Values(CandidateRule::Nearest, CandidateRule::Alpha,
                                           CandidateRule::Quadrant));

}  // namespace
}  // namespace vornik
