// Best-admissible-move search with a short-term memory of visited states:
// every iteration takes the best move whose resulting state is not among the
// last states reached, even when it worsens the current value.
#pragma once

#include <cstdint>

#include "local_search/search_base.h"

namespace vornik {

class TabuSearch final : public SearchBase {
 public:
  TabuSearch(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
             std::uint32_t tabu_list_size);

 private:
  friend class serial::SearchCodec;

  RunLog run_locked(Problem& problem, bool log, RunControl& control) override;

  std::uint32_t tabu_list_size_;
};

}  // namespace vornik
