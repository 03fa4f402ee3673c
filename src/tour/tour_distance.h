// The distance accessors the tour code is instantiated with: one per way an
// evaluation holds a symmetric tour's distances.
#pragma once

#include <cstddef>

#include "common/point_distance.h"
#include "tour/array_tour.h"

namespace vornik::tour {

// A complete table, row-major.
struct MatrixDistance {
  // A read costs no more than the tour's kept edge lengths would.
  static constexpr bool kTableRead = true;
  const double* d;
  std::size_t n;
  double operator()(City a, City b) const { return d[a * n + b]; }
};

// Points as the rule stores them, the distance computed when read.
template <PointRule Rule>
struct PointsDistance {
  static constexpr std::size_t kDim = point_dimension(Rule);
  const double* points;
  double operator()(City a, City b) const {
    return point_distance<Rule>(points + a * kDim, points + b * kDim);
  }
};

}  // namespace vornik::tour
