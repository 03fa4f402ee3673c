#include "local_search/steepest_descent/steepest_descent.h"

#include <utility>

#include "local_search/run_frame.h"

namespace vornik {

SteepestDescent::SteepestDescent(ProblemHandle problem, const TerminationFunction& termination,
                                 bool minimize)
    : SearchBase(std::move(problem), termination, minimize,
                 "Can't use multiNeighbor in Steepest Descent") {}

RunLog SteepestDescent::run_locked(Problem& problem, bool log, RunControl& control) {
  TerminationFunction& termination = this->termination();
  const bool minimize = this->minimize();
  RunFrame frame(problem, termination, log, control);
  double current = frame.start();
  std::uint64_t iteration = 0;

  // Ties go to the last move listed; a NaN delta always takes the place.
  const ScanRule rule = minimize ? ScanRule::LastMinOrEqual : ScanRule::LastMaxOrEqual;
  const double initial = worst_delta(minimize);
  double candidate = current;
  // A scan of a large neighbourhood can take longer than the run may take to
  // hear a stop request, so the run also ticks between its rows.
  auto between_rows = [&] { frame.tick(current, current, iteration); };
  const RowHook rows(between_rows);
  for (;;) {
    if (!termination.keep_running()) {
      candidate = current;
      break;
    }
    const ScanResult best = problem.scan(rule, initial, nullptr, rows);
    candidate = current + (best.found ? best.delta : initial);
    termination.check_new_variable(candidate);
    // Written so that a NaN candidate never counts as an improvement.
    const bool improves = minimize ? candidate < current : candidate > current;
    if (!improves) break;
    problem.do_mov(best.move);
    problem.set_best();
    frame.write(candidate, candidate, iteration);
    termination.iteration_done();
    ++iteration;
    current = candidate;
    frame.tick(current, current, iteration);
  }
  return frame.finish(current, candidate, iteration);
}

}  // namespace vornik
