#include "local_search/tabu_search/tabu_search.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "local_search/run_frame.h"
#include "local_search/tabu_search/admissible_move.h"
#include "local_search/tabu_search/tabu_list.h"

namespace vornik {

TabuSearch::TabuSearch(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                       std::uint32_t tabu_list_size)
    : SearchBase(std::move(problem), termination, minimize,
                 "Can't use multiNeighbor in Tabu Search"),
      tabu_list_size_(tabu_list_size) {}

RunLog TabuSearch::run_locked(Problem& problem, bool log, RunControl& control) {
  TerminationFunction& termination = this->termination();
  const bool minimize = this->minimize();
  RunFrame frame(problem, termination, log, control);
  double current = frame.start();
  double best = current;
  TabuList tabu(tabu_list_size_);
  std::uint64_t iteration = 0;

  // At most tabu.size() candidates can be blocked (distinct moves lead to
  // distinct states), so one batch of that many plus one almost always
  // holds the move taken.
  AdmissibleMoveFinder finder(std::min<std::size_t>(tabu.capacity() + 1, 64));
  std::vector<double> deltas;
  // Rating a large neighbourhood can take longer than the run may take to
  // hear a stop request, so the run also ticks between its rows.
  auto between_rows = [&] { frame.tick(best, current, iteration); };
  const RowHook rows(between_rows);
  for (;;) {
    if (!termination.keep_running()) break;
    const MoveType& move_type = problem.get_move_type();
    problem.delta_all(deltas, rows);
    const auto chosen = finder.find(problem, move_type, deltas, tabu, minimize);
    if (!chosen) break;
    problem.do_mov(chosen->move);
    current += chosen->delta;
    // Equal values count as a new best in both directions, and so does NaN.
    const bool new_best = minimize ? current <= best : current >= best;
    if (new_best || std::isnan(current)) {
      problem.set_best();
      best = current;
    }
    tabu.push(chosen->hash);
    frame.write(best, current, iteration);
    termination.check_new_variable(current);
    termination.iteration_done();
    ++iteration;
    frame.tick(best, current, iteration);
  }
  return frame.finish(best, current, iteration);
}

}  // namespace vornik
