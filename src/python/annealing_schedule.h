// The values IterationsPerTemp and Cooling hold: simulated annealing's
// schedule.
#pragma once

#include <cstdint>

namespace vornik::py {

// Geometric cooling: the temperature after a level is alpha times the old one.
struct GeometricCooling {
  double alpha;
};

// A constant number of moves per temperature level.
struct ConstantIterations {
  std::uint32_t iterations;
};

}  // namespace vornik::py
