// Variable neighbourhood descent over the members of a MultiNeighbor: descend
// in one neighbourhood until it stops improving, then move on to the next,
// never going back. A simple move type is a single neighbourhood.
#pragma once

#include <cstdint>

#include "common/handle.h"
#include "local_search/local_search.h"
#include "termination/termination_function.h"

namespace vornik {

namespace serial {
class SearchCodec;
}

class VariableNeighborhood final : public LocalSearch {
 public:
  VariableNeighborhood(ProblemHandle problem, const TerminationFunction& termination,
                       bool minimize);

  void reset() override;
  RunLog run(bool log, RunControl& control) override;
  void set_problem(const ProblemHandle& problem) override;
  void set_termination(const TerminationFunction& termination) override;

  // Index of the neighbourhood in use; it carries over from run to run.
  std::uint32_t current_neighborhood() const { return current_neighborhood_; }

 private:
  friend class serial::SearchCodec;

  TerminationFunction termination_;
  ProblemHandle problem_;
  std::uint32_t current_neighborhood_ = 0;
  bool minimize_;
};

}  // namespace vornik
