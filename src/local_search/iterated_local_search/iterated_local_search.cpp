#include "local_search/iterated_local_search/iterated_local_search.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "local_search/iterated_local_search/tour_search.h"
#include "local_search/run_frame.h"
#include "problem/array_problem.h"
#include "problem/neighbor_lists.h"

namespace vornik {
namespace {

using ils::City;

// Tours shorter than this have too few distinct segments for the kick.
constexpr std::uint32_t kMinTourCities = 8;

struct MatrixDistance {
  const double* d;
  std::size_t n;
  double operator()(City a, City b) const { return d[a * n + b]; }
};

// The problem when it is a symmetric tsp over a complete table: the case the
// tour search handles.
ArrayProblem* as_tour_problem(Problem& problem) {
  auto* array = dynamic_cast<ArrayProblem*>(&problem);
  if (array == nullptr) return nullptr;
  const Evaluation& e = array->evaluation();
  if (e.kind() != EvalKind::Tsp || !e.flat_ || !e.symmetric()) return nullptr;
  if (array->size() < kMinTourCities) return nullptr;
  return array;
}

// The tour read from the city that `start` had first, in the direction that
// keeps a fixed first position in place.
State rotated_to(const std::vector<City>& order, City first) {
  const std::size_t n = order.size();
  const std::size_t at =
      static_cast<std::size_t>(std::find(order.begin(), order.end(), first) - order.begin());
  State out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = order[(at + k) % n];
  return out;
}

std::uint64_t draw_seed(Xoshiro128pp& random) {
  const std::uint64_t high = random.next();
  return (high << 32) | random.next();
}

}  // namespace

IteratedLocalSearch::IteratedLocalSearch(ProblemHandle problem,
                                         const TerminationFunction& termination, bool minimize,
                                         std::optional<std::uint64_t> seed,
                                         IteratedLocalSearchOptions options)
    : termination_(termination),
      problem_(std::move(problem)),
      minimize_(minimize),
      options_(options),
      random_(seed ? Xoshiro128pp::from_seed(*seed) : Xoshiro128pp::from_entropy()) {
  termination_.set_goal(minimize);
}

void IteratedLocalSearch::reset() { reset_problem(problem_); }

void IteratedLocalSearch::set_problem(const ProblemHandle& problem) {
  replace_single_neighbourhood_problem(problem_, problem,
                                       "Can't use multiNeighbor in Iterated Local Search");
}

void IteratedLocalSearch::set_termination(const TerminationFunction& termination) {
  termination_ = termination;
}

RunLog IteratedLocalSearch::run(bool log, RunControl& control) {
  return problem_.with_lock([&](Problem& problem) {
    if (minimize_ && as_tour_problem(problem) != nullptr) return run_tour(problem, log, control);
    return run_moves(problem, log, control);
  });
}

RunLog IteratedLocalSearch::run_tour(Problem& base, bool log, RunControl& control) {
  ArrayProblem& problem = *as_tour_problem(base);
  const Evaluation& e = problem.evaluation();
  const std::uint32_t n = problem.size();
  double current = problem.eval();
  problem.set_best();
  RunFrame frame(log, control);
  std::uint64_t iteration = 0;
  termination_.init();
  frame.write(current, current, 0);

  const std::shared_ptr<const NeighborLists> lists = neighbor_lists(e, options_.neighbors);
  const std::uint32_t k = std::min(options_.neighbors, lists->k);
  // Gains below this are rounding noise of the start tour's edge lengths.
  const double epsilon = std::isfinite(current) ? 1e-9 * std::fabs(current) / n : 0.0;
  ils::TourSearch<MatrixDistance> search(MatrixDistance{e.flat_distance_.data(), n},
                                         lists->cities.data(), lists->k, k, epsilon);
  const City first_city = problem.state()[0];
  search.load(problem.state());
  const std::uint32_t span = std::max<std::uint32_t>(1, std::min(options_.kick_span, (n - 2) / 3));

  double best = current;
  bool descended = false;
  // The tour search holds the tour; the problem gets it back at the end, and
  // also when the run is interrupted, so its state is the best found so far.
  auto hand_back = [&] {
    problem.assign_state(rotated_to(search.tour().order(), first_city));
    problem.set_best();
  };
  try {
    for (;;) {
      if (!termination_.keep_running()) break;
      double candidate;
      if (!descended) {
        search.queue_all();
        candidate = current - search.descend();
        descended = true;
      } else {
        const double kicked = current + search.kick(random_, span);
        candidate = kicked - search.descend();
      }
      if (candidate <= current) {
        search.commit();
        current = candidate;
      } else {
        search.rollback();
      }
      if (current < best) {
        best = current;
        frame.write(best, current, iteration);
      }
      termination_.check_new_variable(candidate);
      termination_.iteration_done();
      ++iteration;
      frame.tick(best, current, iteration);
    }
  } catch (...) {
    search.rollback();
    hand_back();
    throw;
  }
  // Only better-or-equal tours are kept, so the tour held is the best one.
  hand_back();
  current = problem.eval();
  return frame.finish(current, current, iteration);
}

RunLog IteratedLocalSearch::run_moves(Problem& problem, bool log, RunControl& control) {
  double current = problem.eval();
  // The start is the run's first best, whatever the problem recorded before.
  problem.set_best();
  RunFrame frame(log, control);
  std::uint64_t iteration = 0;
  termination_.init();
  frame.write(current, current, 0);

  MoveType kicker = problem.get_move_type();
  if (kicker.is_multi()) throw InternalFailure("Can't use multiNeighbor in Iterated Local Search");
  kicker.set_seed(draw_seed(random_));
  const bool can_kick = kicker.move_count() > 0;
  // Written so that a NaN value never counts as better.
  auto better = [this](double a, double b) { return minimize_ ? a < b : a > b; };
  const ScanRule rule = minimize_ ? ScanRule::FirstStrictMin : ScanRule::LastMaxOrEqual;
  const double initial = worst_delta(minimize_);
  std::vector<Move> applied;

  auto descend = [&](double value) {
    while (termination_.keep_running()) {
      const ScanResult step = problem.scan(rule, initial, nullptr);
      if (!step.found) break;
      const double next = value + step.delta;
      if (!better(next, value)) break;
      problem.do_mov(step.move);
      applied.push_back(step.move);
      value = next;
    }
    return value;
  };

  double best = current;
  bool descended = false;
  for (;;) {
    if (!termination_.keep_running()) break;
    if (descended && !can_kick) break;
    applied.clear();
    double candidate = current;
    if (descended) {
      for (std::uint32_t m = 0; m < options_.kick_moves; ++m) {
        const Move move = kicker.get_mov();
        candidate += problem.delta_eval(move, &kicker);
        problem.do_mov(move, &kicker);
        applied.push_back(move);
      }
    }
    descended = true;
    candidate = descend(candidate);
    if (better(candidate, current) || candidate == current) {
      current = candidate;
    } else {
      for (auto it = applied.rbegin(); it != applied.rend(); ++it)
        problem.do_mov(kicker.inverse(*it), &kicker);
    }
    if (better(current, best)) {
      best = current;
      problem.set_best();
      frame.write(best, current, iteration);
    }
    termination_.check_new_variable(candidate);
    termination_.iteration_done();
    ++iteration;
    frame.tick(best, current, iteration);
  }
  return frame.finish(best, current, iteration);
}

}  // namespace vornik
