// The search interface and the run log every search returns.
#pragma once

#include <cstdint>
#include <vector>

#include "common/handle.h"
#include "termination/termination_function.h"

namespace vornik {

struct RunLogEntry {
  unsigned __int128 elapsed_ns = 0;
  double best_value = 0.0;
  double current_value = 0.0;
  std::uint64_t iteration = 0;
};

using RunLog = std::vector<RunLogEntry>;

class RunControl;

class LocalSearch {
 public:
  virtual ~LocalSearch() = default;
  virtual void reset() = 0;
  // Writes every row when `log`, else only the final one. `control` is
  // ticked once per iteration and may end the run by throwing.
  virtual RunLog run(bool log, RunControl& control) = 0;
  // Reseeds and resets the problem, then runs, with the problem locked from
  // the reseeding to the run's end: no other thread comes in between.
  virtual RunLog run_seeded(std::uint64_t seed, bool log, RunControl& control) = 0;
  virtual void set_problem(const ProblemHandle& problem) = 0;
  virtual void set_termination(const TerminationFunction& termination) = 0;
};

using LocalSearchHandle = Handle<LocalSearch>;

}  // namespace vornik
