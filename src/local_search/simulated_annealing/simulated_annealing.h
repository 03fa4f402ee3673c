// Annealing with whole-number temperatures and geometric cooling: each level
// tries a fixed number of random moves, takes every non-worsening one and a
// worsening one with probability e^(-worsening / temperature).
#pragma once

#include <cstdint>

#include "common/handle.h"
#include "local_search/local_search.h"
#include "termination/termination_function.h"

namespace vornik {

namespace serial {
class SearchCodec;
}

// alpha * temperature rounded half away from zero, saturated to 0..2^32-1
// (a negative or NaN product gives 0).
std::uint32_t cooled_temperature(std::uint32_t temperature, double alpha);

class SimulatedAnnealing final : public LocalSearch {
 public:
  SimulatedAnnealing(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                     std::uint32_t start_temp, double alpha, std::uint32_t iterations_temperature);

  void reset() override;
  RunLog run(bool log, RunControl& control) override;
  void set_problem(const ProblemHandle& problem) override;
  void set_termination(const TerminationFunction& termination) override;

  // The temperature the last run cooled to (start_temp before any run).
  std::uint32_t temperature() const { return temperature_; }

 private:
  friend class serial::SearchCodec;

  TerminationFunction termination_;
  ProblemHandle problem_;
  double cooling_function_;
  std::uint32_t temperature_;
  std::uint32_t start_temp_;
  std::uint32_t iterations_temperature_;
  bool minimize_;
};

}  // namespace vornik
