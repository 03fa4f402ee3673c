/*
 * Runs a search under its problem's lock and swaps its problem or criterion between runs. Both run
 * calls end in the derived class's run_locked, which gets the problem already locked.
 */
#include "local_search/search_base.h"

#include <utility>

#include "common/failure.h"

namespace vornik {

SearchBase::SearchBase(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                       const char* multi_refusal)
    : termination_(termination),
      problem_(std::move(problem)),
      minimize_(minimize),
      multi_refusal_(multi_refusal) {
  termination_.set_goal(minimize);
}

void SearchBase::reset() {
  problem_.with_lock([](Problem& p) { p.reset(); });
}

RunLog SearchBase::run(bool log, RunControl& control) {
  return problem_.with_lock([&](Problem& problem) { return run_locked(problem, log, control); });
}

RunLog SearchBase::run_seeded(std::uint64_t seed, bool log, RunControl& control) {
  return problem_.with_lock([&](Problem& problem) {
    // Seeding, reset and run share one lock, so no other holder of the handle can change the state
    // between them.
    problem.set_seed(seed);
    problem.reset();
    return run_locked(problem, log, control);
  });
}

void SearchBase::set_problem(const ProblemHandle& problem) {
  // Without a refusal message every move type is accepted, so the new problem needs no lock or
  // inspection.
  if (multi_refusal_ == nullptr) {
    problem_ = problem;
    return;
  }
  problem.with_lock([&](Problem& p) {
    if (p.get_move_type().is_multi()) throw InternalFailure(multi_refusal_);
    // Reached only when the check above did not throw, so a refusal leaves problem_ as it was.
    problem_ = problem;
  });
}

void SearchBase::set_termination(const TerminationFunction& termination) {
  termination_ = termination;
}

}  // namespace vornik
