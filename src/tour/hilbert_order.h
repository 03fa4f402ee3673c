// Cities in the order a Hilbert curve over their bounding box visits them:
// cities near each other on the plane come near each other in the order, so
// work that walks from a city to its neighbours reads memory close by.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/interruption.h"

namespace vornik {

// The index of cell (x, y) along the Hilbert curve over a 2^16 x 2^16 grid.
inline std::uint32_t hilbert_index(std::uint32_t x, std::uint32_t y) {
  std::uint32_t d = 0;
  for (std::uint32_t s = 1u << 15; s > 0; s >>= 1) {
    const std::uint32_t rx = (x & s) ? 1u : 0u;
    const std::uint32_t ry = (y & s) ? 1u : 0u;
    d += s * s * ((3u * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        x = s - 1 - (x & (s - 1));
        y = s - 1 - (y & (s - 1));
      } else {
        x &= s - 1;
        y &= s - 1;
      }
      std::swap(x, y);
    } else {
      x &= s - 1;
      y &= s - 1;
    }
  }
  return d;
}

// A permutation of the cities of `xy` (x0, y0, x1, y1, ... finite) by the
// Hilbert index of their cell, ties to the smaller city.
inline std::vector<std::uint32_t> hilbert_order(std::span<const double> xy) {
  const std::uint32_t n = static_cast<std::uint32_t>(xy.size() / 2);
  std::vector<std::uint32_t> order(n);
  if (n == 0) return order;
  double lo_x = xy[0], hi_x = xy[0], lo_y = xy[1], hi_y = xy[1];
  for (std::uint32_t c = 1; c < n; ++c) {
    lo_x = std::min(lo_x, xy[2 * c]);
    hi_x = std::max(hi_x, xy[2 * c]);
    lo_y = std::min(lo_y, xy[2 * c + 1]);
    hi_y = std::max(hi_y, xy[2 * c + 1]);
  }
  const double span = std::max(hi_x - lo_x, hi_y - lo_y);
  const double scale = span > 0.0 ? 65535.0 / span : 0.0;
  // A stable radix sort by the key, a byte a pass, with interruption points
  // throughout: at a million cities a comparison sort would not hear a stop
  // for a tenth of a second.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed(n), spare(n);
  for (std::uint32_t c = 0; c < n; ++c) {
    interruption_point_at(c);
    const auto x = static_cast<std::uint32_t>((xy[2 * c] - lo_x) * scale);
    const auto y = static_cast<std::uint32_t>((xy[2 * c + 1] - lo_y) * scale);
    keyed[c] = {hilbert_index(std::min(x, 65535u), std::min(y, 65535u)), c};
  }
  for (std::uint32_t shift = 0; shift < 32; shift += 8) {
    std::uint32_t count[257] = {};
    for (const auto& k : keyed) ++count[((k.first >> shift) & 255u) + 1];
    for (std::uint32_t b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (std::uint32_t i = 0; i < n; ++i) {
      interruption_point_at(i);
      spare[count[(keyed[i].first >> shift) & 255u]++] = keyed[i];
    }
    keyed.swap(spare);
  }
  for (std::uint32_t i = 0; i < n; ++i) order[i] = keyed[i].second;
  return order;
}

}  // namespace vornik
