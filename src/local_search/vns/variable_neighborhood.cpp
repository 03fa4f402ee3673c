#include "local_search/vns/variable_neighborhood.h"

#include <utility>

#include "local_search/run_frame.h"

namespace vornik {

VariableNeighborhood::VariableNeighborhood(ProblemHandle problem,
                                           const TerminationFunction& termination, bool minimize)
    : termination_(termination), problem_(std::move(problem)), minimize_(minimize) {
  termination_.set_goal(minimize);
}

void VariableNeighborhood::reset() { reset_problem(problem_); }

// Any move type is accepted: a MultiNeighbor is what this search is for.
void VariableNeighborhood::set_problem(const ProblemHandle& problem) { problem_ = problem; }

void VariableNeighborhood::set_termination(const TerminationFunction& termination) {
  termination_ = termination;
}

RunLog VariableNeighborhood::run(bool log, RunControl& control) {
  return problem_.with_lock([&](Problem& problem) {
    double current = problem.eval();
    double best = current;
    // The start is the best so far: a run that finds no improvement must
    // still hand back the state its log reports, not an earlier run's best.
    problem.set_best();
    RunFrame frame(log, control);
    frame.write(current, current, 0);
    termination_.init();
    std::uint64_t iteration = 0;

    // A move takes the place when (delta < best) differs from !minimize:
    // minimising keeps the first of equal deltas and never takes a NaN;
    // maximising takes the last of equal deltas or a NaN, and after a NaN
    // every later move, since nothing compares less than NaN.
    const ScanRule rule = minimize_ ? ScanRule::FirstStrictMin : ScanRule::LastNotLess;
    const double initial = worst_delta(minimize_);
    for (;;) {
      if (!termination_.keep_running()) break;
      const MoveType& move_type = problem.get_move_type();
      const MoveType* neighbourhood = nullptr;
      if (move_type.is_multi()) {
        if (current_neighborhood_ >= move_type.members().size())
          throw InternalFailure("current neighbourhood is out of range of the move types");
        neighbourhood = &move_type.members()[current_neighborhood_];
      }
      const ScanResult selected = problem.scan(rule, initial, neighbourhood);
      const double candidate = current + (selected.found ? selected.delta : initial);
      termination_.check_new_variable(candidate);
      const bool improves = minimize_ ? candidate < best : candidate > best;
      if (improves) {
        problem.do_mov(selected.move, neighbourhood);
        problem.set_best();
        frame.write(candidate, candidate, iteration);
        current = best = candidate;
      } else {
        // The last exploration, the one that finds no neighbourhood left, is
        // not counted.
        if (neighbourhood == nullptr) break;
        if (current_neighborhood_ + std::size_t{1} >= move_type.members().size()) break;
        ++current_neighborhood_;
      }
      termination_.iteration_done();
      ++iteration;
      frame.tick(best, current, iteration);
    }
    return frame.finish(best, current, iteration);
  });
}

}  // namespace vornik
