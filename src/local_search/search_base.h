// What every search holds and does the same way: its problem, its own copy of
// the criterion, the goal, and the four calls of the LocalSearch interface. A
// search derives from SearchBase and writes only its constructor, its
// settings and `run_locked`, the run itself.
#pragma once

#include "common/handle.h"
#include "local_search/local_search.h"
#include "problem/problem.h"
#include "termination/termination_function.h"

namespace vornik {

namespace serial {
class SearchCodec;
}

class SearchBase : public LocalSearch {
 public:
  // Returns the shared problem to its start.
  void reset() final;
  // Locks the problem for the whole run and hands it to `run_locked`.
  RunLog run(bool log, RunControl& control) final;
  RunLog run_seeded(std::uint64_t seed, bool log, RunControl& control) final;
  // A search that works in one neighbourhood refuses a MultiNeighbor: the
  // failure is raised while the new problem is locked, so that problem is
  // marked broken (and this search with it); the old problem stays.
  void set_problem(const ProblemHandle& problem) final;
  // The criterion given is used as it is, with the goal it already has.
  void set_termination(const TerminationFunction& termination) final;

 protected:
  // `multi_refusal` is the message a MultiNeighbor is refused with, or null
  // when the search takes any move type. The criterion copy gets the goal.
  SearchBase(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
             const char* multi_refusal);

  // One run with the problem locked. Called once per run, so the virtual
  // call stays out of the loop.
  virtual RunLog run_locked(Problem& problem, bool log, RunControl& control) = 0;

  TerminationFunction& termination() { return termination_; }
  bool minimize() const { return minimize_; }

 private:
  friend class serial::SearchCodec;

  TerminationFunction termination_;
  ProblemHandle problem_;
  bool minimize_;
  const char* multi_refusal_;
};

}  // namespace vornik
