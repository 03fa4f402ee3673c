#include "tour/spread_neighbours.h"

#include <cmath>

#include "common/interruption.h"

namespace vornik {
namespace {

// cos(60 degrees): wide enough apart that the cities at the sides of a
// cluster's edge do not hide the cluster it faces (90 degrees, the quadrants'
// width, does; bench/candidate_lists.md).
constexpr double kCosApart = 0.5;

}  // namespace

std::vector<std::uint32_t> spread_neighbours(std::uint32_t n, const double* d, std::uint32_t count,
                                             const std::uint32_t* nearest, std::uint32_t stride,
                                             std::uint32_t width) {
  std::vector<std::uint32_t> out(std::size_t{n} * count);
  std::vector<char> taken(n, 0);
  for (std::uint32_t c = 0; c < n; ++c) {
    // A row may be scanned whole: a stop is heard between cities.
    interruption_point_at(c);
    const double* dc = d + std::size_t{c} * n;
    std::uint32_t* row = out.data() + std::size_t{c} * count;
    // Whether x may be taken after the first r of the row.
    auto fits = [&](std::uint32_t x, std::uint32_t r) {
      const double a = dc[x];
      if (x == c || taken[x] || !(a > 0.0) || !std::isfinite(a)) return false;
      for (std::uint32_t s = 0; s < r; ++s) {
        const double b = dc[row[s]], e = d[std::size_t{row[s]} * n + x];
        // cos(angle) = (a^2 + b^2 - e^2) / (2ab) below kCosApart.
        if (!(a * a + b * b - e * e < 2.0 * kCosApart * a * b)) return false;
      }
      return true;
    };
    const std::uint32_t* near = nearest == nullptr ? nullptr : nearest + std::size_t{c} * stride;
    std::uint32_t r = 0;
    for (; r < count; ++r) {
      // The nearest come first: the first of them that fits is the one, and
      // only where none does are all cities scanned.
      std::uint32_t best = n;
      for (std::uint32_t i = 0; i < width && best == n; ++i)
        if (fits(near[i], r)) best = near[i];
      if (best == n)
        for (std::uint32_t x = 0; x < n; ++x)
          if ((best == n || dc[x] < dc[best]) && fits(x, r)) best = x;
      if (best == n) break;
      row[r] = best;
      taken[best] = 1;
    }
    for (std::uint32_t s = 0; s < r; ++s) taken[row[s]] = 0;
    for (; r < count; ++r) row[r] = c;
  }
  return out;
}

}  // namespace vornik
