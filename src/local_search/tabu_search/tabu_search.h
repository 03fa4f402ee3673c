// Best-admissible-move search with a short-term memory of visited states:
// every iteration takes the best move whose resulting state is not among the
// last states reached, even when it worsens the current value.
#pragma once

#include <cstdint>

#include "common/handle.h"
#include "local_search/local_search.h"
#include "termination/termination_function.h"

namespace vornik {

namespace serial {
class SearchCodec;
}

class TabuSearch final : public LocalSearch {
 public:
  TabuSearch(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
             std::uint32_t tabu_list_size);

  void reset() override;
  RunLog run(bool log, RunControl& control) override;
  void set_problem(const ProblemHandle& problem) override;
  void set_termination(const TerminationFunction& termination) override;

 private:
  friend class serial::SearchCodec;

  TerminationFunction termination_;
  ProblemHandle problem_;
  std::uint32_t tabu_list_size_;
  bool minimize_;
};

}  // namespace vornik
