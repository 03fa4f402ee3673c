// Whether every value is finite: a table or coordinates holding an infinity
// or a NaN give no spatial index, no meaningful 1-tree and no usable gains.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>

namespace vornik {

inline bool all_finite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace vornik
