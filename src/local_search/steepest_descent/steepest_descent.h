// Best-improvement descent: every iteration rates the whole neighbourhood and
// applies the best move while it strictly improves the current value.
#pragma once

#include "common/handle.h"
#include "local_search/local_search.h"
#include "termination/termination_function.h"

namespace vornik {

namespace serial {
class SearchCodec;
}

class SteepestDescent final : public LocalSearch {
 public:
  SteepestDescent(ProblemHandle problem, const TerminationFunction& termination, bool minimize);

  void reset() override;
  RunLog run(bool log, RunControl& control) override;
  void set_problem(const ProblemHandle& problem) override;
  void set_termination(const TerminationFunction& termination) override;

 private:
  friend class serial::SearchCodec;

  TerminationFunction termination_;
  ProblemHandle problem_;
  bool minimize_;
};

}  // namespace vornik
