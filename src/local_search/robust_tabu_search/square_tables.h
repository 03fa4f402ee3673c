// Square tables of doubles stored row by row, as the swap delta table keeps
// its flow and distance tables: transposing, symmetry, swapping two rows or
// two columns, and whether every sum over them is exact.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vornik::square_tables {

inline std::vector<double> transposed(const std::vector<double>& m, std::uint32_t n) {
  std::vector<double> t(m.size());
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) t[j * n + i] = m[i * n + j];
  return t;
}

inline bool is_symmetric(const std::vector<double>& m, std::uint32_t n) {
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (!(m[i * n + j] == m[j * n + i])) return false;
  return true;
}

inline void swap_rows(std::vector<double>& m, std::size_t n, std::size_t u, std::size_t v) {
  double* ru = m.data() + u * n;
  double* rv = m.data() + v * n;
  for (std::size_t k = 0; k < n; ++k) std::swap(ru[k], rv[k]);
}

inline void swap_columns(std::vector<double>& m, std::size_t n, std::size_t u, std::size_t v) {
  double* row = m.data();
  for (std::size_t k = 0; k < n; ++k, row += n) std::swap(row[u], row[v]);
}

// Whether every value the table holds or forms is an integer below 2^53 in
// magnitude, so that each sum is exact whatever its order: integer entries
// and a bound on what the deltas, the own terms and the row sums can reach
// (each a sum of at most 16 n^2 products of an a entry and a b entry, taken
// loosely).
inline bool sums_are_exact(const std::vector<double>& a, const std::vector<double>& b,
                           std::uint32_t n) {
  auto largest = [](const std::vector<double>& m) {
    double top = 0.0;
    for (double x : m) {
      if (!(std::fabs(x) <= 0x1p52) || x != std::trunc(x)) return -1.0;
      top = std::max(top, std::fabs(x));
    }
    return top;
  };
  const double top_a = largest(a), top_b = largest(b);
  if (top_a < 0.0 || top_b < 0.0) return false;
  const double products = 16.0 * double(n) * double(n);
  return top_a * top_b * products < 0x1p53;
}

}  // namespace vornik::square_tables
