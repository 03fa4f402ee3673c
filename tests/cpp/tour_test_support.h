// Helpers for the tests of the tour search: distances from a table, random
// points in the plane, complete candidate lists and a tour's length,
// measured the plain way.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "test_searches_support.h"
#include "tour/array_tour.h"

namespace vornik::tour_testing {

using tour::City;

struct TableDistance {
  const Matrix* d;
  double operator()(City a, City b) const { return (*d)[a][b]; }
};

// Every other city as a candidate of every city, nearest first.
inline std::vector<City> full_lists(const Matrix& d) {
  const auto n = static_cast<std::uint32_t>(d.size());
  std::vector<City> lists;
  for (City c = 0; c < n; ++c) {
    std::vector<City> others;
    for (City x = 0; x < n; ++x)
      if (x != c) others.push_back(x);
    std::stable_sort(others.begin(), others.end(),
                     [&](City a, City b) { return d[c][a] < d[c][b]; });
    lists.insert(lists.end(), others.begin(), others.end());
  }
  return lists;
}

// Random points in the plane: distances that obey the triangle inequality.
inline Matrix random_plane(std::mt19937_64& rng, std::uint32_t n) {
  std::uniform_real_distribution<double> coord(0.0, 1000.0);
  std::vector<double> x(n), y(n);
  for (std::uint32_t c = 0; c < n; ++c) x[c] = coord(rng), y[c] = coord(rng);
  Matrix d(n, std::vector<double>(n, 0.0));
  for (std::uint32_t p = 0; p < n; ++p)
    for (std::uint32_t q = 0; q < n; ++q) d[p][q] = std::hypot(x[p] - x[q], y[p] - y[q]);
  return d;
}

inline double tour_length(const Matrix& d, const std::vector<City>& t) {
  double sum = 0.0;
  for (std::size_t k = 0; k < t.size(); ++k) sum += d[t[k]][t[(k + 1) % t.size()]];
  return sum;
}

}  // namespace vornik::tour_testing
