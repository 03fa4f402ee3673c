// Nearest-neighbour lists of points from a k-d tree, O(n log n) to build and
// close to O(k log n) per point to query (GEO compares every pair: no planar
// axis bounds a great-circle distance near the poles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/point_distance.h"

namespace vornik {

// For every point of `points` (stored as the rule reads them, see
// stored_points), the min(k, n-1) other points nearest to it under the rule's
// own distance, nearest first, ties to the smaller index: the lists a ranking
// of each row of the full table would give. A point never lists itself;
// points at one place list each other. Row-major, n rows. Refuses
// coordinates that are not finite (Rejection).
std::vector<std::uint32_t> nearest_neighbours(PointRule rule, std::span<const double> points,
                                              std::uint32_t k);
inline std::vector<std::uint32_t> nearest_neighbours(PointRule rule,
                                                     const std::vector<double>& points,
                                                     std::uint32_t k) {
  return nearest_neighbours(rule, std::span<const double>(points), k);
}

}  // namespace vornik
