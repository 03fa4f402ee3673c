// Quadrant neighbours: candidates that keep a city from seeing only one side
// of a cluster, the nearest few in each quadrant around it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/point_distance.h"

namespace vornik {

// Whether quadrant neighbours are defined for the rule: planar rules only
// (GEO's stored coordinates are angles on a sphere).
constexpr bool planar_rule(PointRule rule) {
  return rule != PointRule::Geo && point_dimension(rule) == 2;
}

// For every point (x, y each, n points, planar rule): the `per_quadrant`
// points nearest to it by the Euclidean distance of the stored coordinates in
// each quadrant around it (x > 0, y >= 0; x <= 0, y > 0; x < 0, y <= 0;
// x >= 0, y < 0 relative to the point; ties to the smaller index), then its
// nearest points under the rule that are not yet listed, until the list holds
// min(k, n - 1) points; each list ranked by the rule's distance, ties to the
// smaller index. Row-major, n rows. Needs 4 * per_quadrant <= k.
// How the points around each point are found: the same lists either way.
enum class QuadrantScan : std::uint8_t {
  BySize,  // the sweep below 100,000 points, the grid from there on
  Sweep,   // points by x, read outwards from each point
  Grid,    // a grid of cells, read ring by ring
};

// `nearest`, when given, holds the caller's nearest lists (as
// nearest_neighbours gives them, at least min(k, n - 1) per point, stride
// `nearest_stride`), which spares working them out again.
std::vector<std::uint32_t> quadrant_neighbours(PointRule rule, std::span<const double> points,
                                               std::uint32_t per_quadrant, std::uint32_t k,
                                               QuadrantScan scan = QuadrantScan::BySize,
                                               const std::uint32_t* nearest = nullptr,
                                               std::uint32_t nearest_stride = 0);

}  // namespace vornik
