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

class LocalSearch {
 public:
  virtual ~LocalSearch() = default;
  virtual void reset() = 0;
  virtual RunLog run(bool log) = 0;
  virtual void set_problem(const ProblemHandle& problem) = 0;
  virtual void set_termination(const TerminationFunction& termination) = 0;
};

using LocalSearchHandle = Handle<LocalSearch>;

}  // namespace vornik
