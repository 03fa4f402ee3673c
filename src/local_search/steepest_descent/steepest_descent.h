// Best-improvement descent: every iteration rates the whole neighbourhood and
// applies the best move while it strictly improves the current value.
#pragma once

#include "local_search/search_base.h"

namespace vornik {

class SteepestDescent final : public SearchBase {
 public:
  SteepestDescent(ProblemHandle problem, const TerminationFunction& termination, bool minimize);

 private:
  RunLog run_locked(Problem& problem, bool log, RunControl& control) override;
};

}  // namespace vornik
