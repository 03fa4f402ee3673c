#include "local_search/simulated_annealing/simulated_annealing.h"

#include <cmath>
#include <optional>
#include <utility>

#include "local_search/run_frame.h"
#include "local_search/simulated_annealing/acceptance_generator.h"

namespace vornik {

std::uint32_t cooled_temperature(std::uint32_t temperature, double alpha) {
  const double next = std::round(alpha * static_cast<double>(temperature));
  if (!(next > 0.0)) return 0;  // negative, zero or NaN
  if (next >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(next);
}

SimulatedAnnealing::SimulatedAnnealing(ProblemHandle problem,
                                       const TerminationFunction& termination, bool minimize,
                                       std::uint32_t start_temp, double alpha,
                                       std::uint32_t iterations_temperature)
    : SearchBase(std::move(problem), termination, minimize,
                 "Can't use multiNeighbor in Simulated Annealing"),
      cooling_function_(alpha),
      temperature_(start_temp),
      start_temp_(start_temp),
      iterations_temperature_(iterations_temperature) {}

RunLog SimulatedAnnealing::run_locked(Problem& problem, bool log, RunControl& control) {
  TerminationFunction& termination = this->termination();
  const bool minimize = this->minimize();
  temperature_ = start_temp_;
  // Its own opening: the clock starts before the start is rated, and the
  // acceptance generator is ready before the start becomes the best.
  RunFrame frame(log, control);
  double current = problem.eval();
  double best = current;
  std::uint64_t iteration = 0;
  // A seeded move type makes the run repeatable: the acceptance draws then
  // follow its generator as it stands before the first move is drawn.
  const MoveType& moves = problem.get_move_type();
  std::optional<AcceptanceGenerator> own;
  if (moves.seeded() && !moves.is_multi())
    own.emplace(AcceptanceGenerator::following(moves.generator()));
  AcceptanceGenerator& random = own ? *own : AcceptanceGenerator::for_this_thread();
  problem.set_best();
  termination.init();
  frame.write(current, current, 0);

  for (;;) {
    if (!termination.keep_running()) break;
    for (std::uint32_t k = 0; k < iterations_temperature_; ++k) {
      if (!termination.keep_running()) break;
      const Move move = problem.get_mov();
      const double delta = problem.delta_eval(move);
      // Written so that a NaN delta counts as not worsening.
      const bool worsens = minimize ? delta > 0.0 : delta < 0.0;
      if (!worsens) {
        problem.do_mov(move);
        current += delta;
        // Minimising keeps the first of equal values, maximising the last;
        // a NaN current replaces the best only when maximising.
        const bool new_best = minimize ? current < best : current >= best || std::isnan(current);
        if (new_best) {
          problem.set_best();
          best = current;
        }
        frame.write(best, current, iteration);
      } else {
        const double worsening = minimize ? delta : -delta;
        const double r = random.next_unit();
        const double p =
            std::pow(2.718281828459045, -worsening / static_cast<double>(temperature_));
        if (p > r) {
          problem.do_mov(move);
          current += delta;
          frame.write(best, current, iteration);
        }
      }
      termination.iteration_done();
      ++iteration;
      frame.tick(best, current, iteration);
    }
    temperature_ = cooled_temperature(temperature_, cooling_function_);
    // Also here, for temperatures that try no move at all.
    frame.tick(best, current, iteration);
    if (!termination.check_variable(static_cast<std::int32_t>(temperature_))) break;
  }
  return frame.finish(best, current, iteration);
}

}  // namespace vornik
