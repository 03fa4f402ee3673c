#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tour/partition_crossover.h"
#include "tour_test_support.h"

namespace vornik {
namespace {

using namespace tour_testing;
using tour::City;
using tour::PartitionCrossover;

std::set<std::pair<City, City>> edges_of(const std::vector<City>& t) {
  std::set<std::pair<City, City>> edges;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const City a = t[k], b = t[(k + 1) % t.size()];
    edges.insert({std::min(a, b), std::max(a, b)});
  }
  return edges;
}

bool is_permutation_of_cities(std::vector<City> t) {
  std::sort(t.begin(), t.end());
  for (std::size_t k = 0; k < t.size(); ++k)
    if (t[k] != k) return false;
  return true;
}

// Rearranges a[l..r] (positions of a) by one of three local changes that keep
// a[l] and a[r] at the ends: a reversal inside, a double bridge, or a segment
// moved and turned.
void rearrange(std::mt19937_64& rng, std::vector<City>& t, std::size_t l, std::size_t r) {
  auto inner = [&](std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
  };
  switch (inner(0, 2)) {
    case 0: {
      const std::size_t i = inner(l + 1, r - 2), j = inner(i + 1, r - 1);
      std::reverse(t.begin() + i, t.begin() + j + 1);
      break;
    }
    case 1: {
      // l | B | C | r ... becomes l | C | B | r ...
      const std::size_t mid = inner(l + 1, r - 1);
      std::rotate(t.begin() + l + 1, t.begin() + mid, t.begin() + r);
      break;
    }
    default: {
      const std::size_t i = inner(l + 1, r - 1), j = inner(i, r - 1);
      std::reverse(t.begin() + i, t.begin() + j + 1);
      std::rotate(t.begin() + l + 1, t.begin() + i, t.begin() + j + 1);
      break;
    }
  }
}

// Tour b is tour a with several separate windows rearranged, then read from
// another city and maybe backwards; a too is then read from another city,
// often from inside a window. The child must take b's path through exactly
// the windows where it is shorter: its length is a's less the sum of those
// windows' savings, worked out from the windows themselves.
TEST(PartitionCrossover, TakesTheShorterPathThroughEachChangedStretch) {
  std::mt19937_64 rng(21);
  PartitionCrossover crossover;
  int improved = 0, untouched = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t n = 30 + static_cast<std::uint32_t>(rng() % 170);
    const Matrix d = random_plane(rng, n);
    std::vector<City> a(n);
    std::iota(a.begin(), a.end(), City{0});
    std::shuffle(a.begin(), a.end(), rng);
    std::vector<City> b = a;
    double expected_saving = 0.0;
    // Windows of 4 to 12 positions with at least two shared edges between.
    std::size_t at = rng() % 5;
    const int windows = 1 + static_cast<int>(rng() % 4);
    for (int w = 0; w < windows && at + 14 < n; ++w) {
      const std::size_t l = at, r = at + 3 + rng() % 9;
      rearrange(rng, b, l, r);
      double path_a = 0.0, path_b = 0.0;
      for (std::size_t p = l; p < r; ++p) {
        path_a += d[a[p]][a[p + 1]];
        path_b += d[b[p]][b[p + 1]];
      }
      if (path_b < path_a - 1e-9) expected_saving += path_a - path_b;
      at = r + 2 + rng() % 10;
    }
    std::rotate(b.begin(), b.begin() + rng() % n, b.end());
    if (rng() % 2) std::reverse(b.begin(), b.end());
    std::rotate(a.begin(), a.begin() + rng() % n, a.end());

    std::vector<City> child = {City{7}};
    const double saved = crossover.merge(a, b, TableDistance{&d}, 1e-9, child);
    EXPECT_NEAR(saved, expected_saving, 1e-6);
    if (saved == 0.0) {
      // Nothing to take: the output is left alone.
      EXPECT_EQ(child, std::vector<City>{City{7}});
      ++untouched;
      continue;
    }
    ++improved;
    ASSERT_EQ(child.size(), n);
    EXPECT_TRUE(is_permutation_of_cities(child));
    EXPECT_NEAR(tour_length(d, child), tour_length(d, a) - saved, 1e-6);
    // The child is made of the parents' edges only.
    const auto edges_a = edges_of(a), edges_b = edges_of(b);
    for (const auto& e : edges_of(child)) EXPECT_TRUE(edges_a.count(e) || edges_b.count(e));
  }
  EXPECT_GT(improved, 100);
  EXPECT_GT(untouched, 10);
}

// Unrelated tours share few edges, so their stretches rarely meet the same
// ends: whatever the crossover returns must still be a tour of the parents'
// edges, exactly as long as it says, and no longer than a.
TEST(PartitionCrossover, UnrelatedToursGiveAValidTourOrNothing) {
  std::mt19937_64 rng(8);
  PartitionCrossover crossover;
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t n = 3 + static_cast<std::uint32_t>(rng() % 12);
    const Matrix d = random_plane(rng, n);
    std::vector<City> a(n), b(n);
    std::iota(a.begin(), a.end(), City{0});
    std::iota(b.begin(), b.end(), City{0});
    std::shuffle(a.begin(), a.end(), rng);
    std::shuffle(b.begin(), b.end(), rng);
    std::vector<City> child;
    const double saved = crossover.merge(a, b, TableDistance{&d}, 1e-9, child);
    EXPECT_GE(saved, 0.0);
    if (saved == 0.0) {
      EXPECT_TRUE(child.empty());
      continue;
    }
    ASSERT_EQ(child.size(), n);
    EXPECT_TRUE(is_permutation_of_cities(child));
    EXPECT_NEAR(tour_length(d, child), tour_length(d, a) - saved, 1e-6);
    const auto edges_a = edges_of(a), edges_b = edges_of(b);
    for (const auto& e : edges_of(child)) EXPECT_TRUE(edges_a.count(e) || edges_b.count(e));
  }
}

}  // namespace
}  // namespace vornik
