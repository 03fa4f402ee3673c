// Spread neighbours: candidates that keep a city from seeing only one side of
// a cluster, chosen from distances alone, so that a distance table gets what
// quadrant neighbours give points on the plane.
#pragma once

#include <cstdint>
#include <vector>

namespace vornik {

// For every city of the n-by-n table `d` (row-major): up to `count` other
// cities taken nearest first (ties to the smaller index), each at an angle of
// more than 60 degrees at the city from every one taken before it, the angle
// read from the three distances by the law of cosines. A city at the edge of
// a cluster thus takes one from the cluster it faces, where its nearest all
// lie in its own. Cities at a distance that is not positive and finite are
// never taken; a row short of `count` is filled up with the city itself.
// Row-major, n rows of `count`.
//
// `nearest` (may be null, with `width` 0) holds each city's nearest cities
// by (distance, index) in rows of `stride`, `width` of them read: the scan
// tries those first and reads the whole table only for a city none of them
// fits, O(count^2 n) then; the lists change how fast the rows come, not what
// they hold.
std::vector<std::uint32_t> spread_neighbours(std::uint32_t n, const double* d, std::uint32_t count,
                                             const std::uint32_t* nearest = nullptr,
                                             std::uint32_t stride = 0, std::uint32_t width = 0);

}  // namespace vornik
