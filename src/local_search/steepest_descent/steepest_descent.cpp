#include "local_search/steepest_descent/steepest_descent.h"

#include <utility>

#include "local_search/run_frame.h"

namespace vornik {

SteepestDescent::SteepestDescent(ProblemHandle problem, const TerminationFunction& termination,
                                 bool minimize)
    : termination_(termination), problem_(std::move(problem)), minimize_(minimize) {
  termination_.set_goal(minimize);
}

void SteepestDescent::reset() { reset_problem(problem_); }

void SteepestDescent::set_problem(const ProblemHandle& problem) {
  replace_single_neighbourhood_problem(problem_, problem,
                                       "Can't use multiNeighbor in Steepest Descent");
}

void SteepestDescent::set_termination(const TerminationFunction& termination) {
  termination_ = termination;
}

RunLog SteepestDescent::run(bool log, RunControl& control) {
  return problem_.with_lock([&](Problem& problem) {
    double current = problem.eval();
    // The start is the best so far: a run that finds no improvement must
    // still hand back the state its log reports, not an earlier run's best.
    problem.set_best();
    RunFrame frame(log, control);
    std::uint64_t iteration = 0;
    termination_.init();
    frame.write(current, current, 0);

    // Ties go to the last move listed; a NaN delta always takes the place.
    const ScanRule rule = minimize_ ? ScanRule::LastMinOrEqual : ScanRule::LastMaxOrEqual;
    const double initial = worst_delta(minimize_);
    double candidate = current;
    for (;;) {
      if (!termination_.keep_running()) {
        candidate = current;
        break;
      }
      const ScanResult best = problem.scan(rule, initial, nullptr);
      candidate = current + (best.found ? best.delta : initial);
      termination_.check_new_variable(candidate);
      // Written so that a NaN candidate never counts as an improvement.
      const bool improves = minimize_ ? candidate < current : candidate > current;
      if (!improves) break;
      problem.do_mov(best.move);
      problem.set_best();
      frame.write(candidate, candidate, iteration);
      termination_.iteration_done();
      ++iteration;
      current = candidate;
      frame.tick(current, current, iteration);
    }
    return frame.finish(current, candidate, iteration);
  });
}

}  // namespace vornik
