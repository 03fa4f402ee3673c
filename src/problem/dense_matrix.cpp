#include "problem/dense_matrix.h"

#include <algorithm>

#include "common/interruption.h"

namespace vornik {
namespace {

constexpr std::size_t kTile = 64;

// Compares the tile of rows [p0, p1) x columns [q0, q1) with its mirror,
// below the diagonal only.
bool tile_symmetric(const double* v, std::size_t n, std::size_t p0, std::size_t p1, std::size_t q0,
                    std::size_t q1) {
  bool same = true;
  for (std::size_t p = p0; p < p1; ++p)
    for (std::size_t q = q0; q < std::min(q1, p); ++q) same &= v[p * n + q] == v[q * n + p];
  return same;
}

}  // namespace

bool is_symmetric(const DenseMatrix& m) {
  const std::size_t n = m.n;
  for (std::size_t p0 = 0; p0 < n; p0 += kTile) {
    interruption_point();
    for (std::size_t q0 = 0; q0 <= p0; q0 += kTile)
      if (!tile_symmetric(m.values.data(), n, p0, std::min(n, p0 + kTile), q0,
                          std::min(n, q0 + kTile)))
        return false;
  }
  return true;
}

DenseMatrix dense_copy(const double* packed, std::uint32_t n) {
  DenseMatrix m{n, std::vector<double>(packed, packed + std::size_t{n} * n), std::nullopt};
  m.symmetric = is_symmetric(m);
  return m;
}

}  // namespace vornik
