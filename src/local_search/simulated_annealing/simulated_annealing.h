// Annealing with whole-number temperatures and geometric cooling: each level
// tries a fixed number of random moves, takes every non-worsening one and a
// worsening one with probability e^(-worsening / temperature).
#pragma once

#include <cstdint>

#include "local_search/search_base.h"

namespace vornik {

// alpha * temperature rounded half away from zero, saturated to 0..2^32-1
// (a negative or NaN product gives 0).
std::uint32_t cooled_temperature(std::uint32_t temperature, double alpha);

class SimulatedAnnealing final : public SearchBase {
 public:
  SimulatedAnnealing(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                     std::uint32_t start_temp, double alpha, std::uint32_t iterations_temperature);

  // The temperature the last run cooled to (start_temp before any run).
  std::uint32_t temperature() const { return temperature_; }

 private:
  friend class serial::SearchCodec;

  RunLog run_locked(Problem& problem, bool log, RunControl& control) override;

  double cooling_function_;
  std::uint32_t temperature_;
  std::uint32_t start_temp_;
  std::uint32_t iterations_temperature_;
};

}  // namespace vornik
