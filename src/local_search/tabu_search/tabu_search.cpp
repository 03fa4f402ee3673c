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
    : termination_(termination),
      problem_(std::move(problem)),
      tabu_list_size_(tabu_list_size),
      minimize_(minimize) {
  termination_.set_goal(minimize);
}

void TabuSearch::reset() { reset_problem(problem_); }

void TabuSearch::set_problem(const ProblemHandle& problem) {
  replace_single_neighbourhood_problem(problem_, problem, "Can't use multiNeighbor in Tabu Search");
}

void TabuSearch::set_termination(const TerminationFunction& termination) {
  termination_ = termination;
}

RunLog TabuSearch::run(bool log, RunControl& control) {
  return problem_.with_lock([&](Problem& problem) {
    double current = problem.eval();
    double best = current;
    // The start is the best so far: if every later state is worse, the best
    // state must still be the one the log reports, not an earlier run's.
    problem.set_best();
    RunFrame frame(log, control);
    TabuList tabu(tabu_list_size_);
    std::uint64_t iteration = 0;
    frame.write(current, current, 0);
    termination_.init();

    // At most tabu.size() candidates can be blocked (distinct moves lead to
    // distinct states), so one batch of that many plus one almost always
    // holds the move taken.
    AdmissibleMoveFinder finder(std::min<std::size_t>(tabu.capacity() + 1, 64));
    std::vector<double> deltas;
    for (;;) {
      if (!termination_.keep_running()) break;
      const MoveType& move_type = problem.get_move_type();
      problem.delta_all(deltas);
      const auto chosen = finder.find(problem, move_type, deltas, tabu, minimize_);
      if (!chosen) break;
      problem.do_mov(chosen->move);
      current += chosen->delta;
      // Equal values count as a new best in both directions, and so does NaN.
      const bool new_best = minimize_ ? current <= best : current >= best;
      if (new_best || std::isnan(current)) {
        problem.set_best();
        best = current;
      }
      tabu.push(chosen->hash);
      frame.write(best, current, iteration);
      termination_.check_new_variable(current);
      termination_.iteration_done();
      ++iteration;
      frame.tick(best, current, iteration);
    }
    return frame.finish(best, current, iteration);
  });
}

}  // namespace vornik
