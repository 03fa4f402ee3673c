#include "local_search/vns/variable_neighborhood.h"

#include <utility>

#include "local_search/run_frame.h"

namespace vornik {

// Any move type is accepted: a MultiNeighbor is what this search is for.
VariableNeighborhood::VariableNeighborhood(ProblemHandle problem,
                                           const TerminationFunction& termination, bool minimize)
    : SearchBase(std::move(problem), termination, minimize, nullptr) {}

RunLog VariableNeighborhood::run_locked(Problem& problem, bool log, RunControl& control) {
  TerminationFunction& termination = this->termination();
  const bool minimize = this->minimize();
  RunFrame frame(problem, termination, log, control);
  double current = frame.start();
  double best = current;
  std::uint64_t iteration = 0;

  // A move takes the place when (delta < best) differs from !minimize:
  // minimising keeps the first of equal deltas and never takes a NaN;
  // maximising takes the last of equal deltas or a NaN, and after a NaN
  // every later move, since nothing compares less than NaN.
  const ScanRule rule = minimize ? ScanRule::FirstStrictMin : ScanRule::LastNotLess;
  const double initial = worst_delta(minimize);
  // A scan of a large neighbourhood can take longer than the run may take to
  // hear a stop request, so the run also ticks between its rows.
  auto between_rows = [&] { frame.tick(best, current, iteration); };
  const RowHook rows(between_rows);
  for (;;) {
    if (!termination.keep_running()) break;
    const MoveType& move_type = problem.get_move_type();
    const MoveType* neighbourhood = nullptr;
    if (move_type.is_multi()) {
      if (current_neighborhood_ >= move_type.members().size())
        throw InternalFailure("current neighbourhood is out of range of the move types");
      neighbourhood = &move_type.members()[current_neighborhood_];
    }
    const ScanResult selected = problem.scan(rule, initial, neighbourhood, rows);
    const double candidate = current + (selected.found ? selected.delta : initial);
    termination.check_new_variable(candidate);
    const bool improves = minimize ? candidate < best : candidate > best;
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
    termination.iteration_done();
    ++iteration;
    frame.tick(best, current, iteration);
  }
  return frame.finish(best, current, iteration);
}

}  // namespace vornik
