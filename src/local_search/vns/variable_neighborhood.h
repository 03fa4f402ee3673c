// Variable neighbourhood descent over the members of a MultiNeighbor: descend
// in one neighbourhood until it stops improving, then move on to the next,
// never going back. A simple move type is a single neighbourhood.
#pragma once

#include <cstdint>

#include "local_search/search_base.h"

namespace vornik {

class VariableNeighborhood final : public SearchBase {
 public:
  VariableNeighborhood(ProblemHandle problem, const TerminationFunction& termination,
                       bool minimize);

  // Index of the neighbourhood in use; it carries over from run to run.
  std::uint32_t current_neighborhood() const { return current_neighborhood_; }

 private:
  friend class serial::SearchCodec;

  RunLog run_locked(Problem& problem, bool log, RunControl& control) override;

  std::uint32_t current_neighborhood_ = 0;
};

}  // namespace vornik
