#include "local_search/iterated_local_search/iterated_local_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/all_finite.h"
#include "common/point_distance.h"
#include "local_search/iterated_local_search/atsp_run.h"
#include "local_search/iterated_local_search/bin_run.h"
#include "local_search/iterated_local_search/build_watch.h"
#include "local_search/iterated_local_search/tour_run.h"
#include "local_search/run_frame.h"
#include "problem/array_problem.h"
#include "tour/neighbor_lists.h"
#include "tour/quadrant_neighbours.h"
#include "tour/tour_distance.h"

namespace vornik {
namespace {

using tour::City;
using tour::MatrixDistance;
using tour::PointsDistance;

constexpr const char* kMultiRefusal = "Can't use multiNeighbor in Iterated Local Search";

// Tours shorter than this have too few distinct segments for the kick.
constexpr std::uint32_t kMinTourCities = 8;

// The problem when it is a symmetric tsp the tour search handles: a complete
// table, or points with finite coordinates (the k-d tree needs them), over
// exactly the cities of the state.
ArrayProblem* as_tour_problem(Problem& problem) {
  auto* array = dynamic_cast<ArrayProblem*>(&problem);
  if (array == nullptr || array->size() < kMinTourCities) return nullptr;
  const Evaluation& e = array->evaluation();
  if (e.size() != array->size()) return nullptr;
  if (e.kind() == EvalKind::Tsp && e.flat() && e.symmetric()) return array;
  if (e.kind() == EvalKind::TspCoords && all_finite(e.points().points)) return array;
  return nullptr;
}

// The problem when it is an asymmetric tsp over a complete table, over
// exactly the cities of the state: the twin tour search handles it when the
// entries off the diagonal are finite too (read inside the run, where a
// large table's O(n^2) reading hears the run's caller and its time limit).
ArrayProblem* as_asymmetric_tour_problem(Problem& problem) {
  auto* array = dynamic_cast<ArrayProblem*>(&problem);
  if (array == nullptr || array->size() < kMinTourCities) return nullptr;
  const Evaluation& e = array->evaluation();
  if (e.size() != array->size() || e.kind() != EvalKind::Tsp || !e.flat() || e.symmetric())
    return nullptr;
  return array;
}

// The problem when it is a bin_packing one, over exactly the items of the
// state: the search then works on bins.
ArrayProblem* as_bin_problem(Problem& problem) {
  auto* array = dynamic_cast<ArrayProblem*>(&problem);
  if (array == nullptr || array->size() == 0) return nullptr;
  const Evaluation& e = array->evaluation();
  if (e.kind() != EvalKind::BinPacking || e.size() != array->size()) return nullptr;
  return array;
}

std::uint64_t draw_seed(Xoshiro128pp& random) {
  const std::uint64_t high = random.next();
  return (high << 32) | random.next();
}

// Fails unless lo <= value <= hi (a NaN never passes).
template <class T>
void check_range(const char* name, T value, T lo, T hi) {
  if (value >= lo && value <= hi) return;
  std::ostringstream text;
  text << name << " must be ";
  if (hi == std::numeric_limits<T>::max()) {
    text << "at least " << lo;
  } else {
    text << "from " << lo << " to " << hi;
  }
  text << ", got " << value;
  throw Rejection(text.str());
}

IteratedLocalSearchOptions checked(const IteratedLocalSearchOptions& options) {
  check_options(options);
  return options;
}

}  // namespace

void check_options(const IteratedLocalSearchOptions& o) {
  constexpr std::uint32_t kAny = std::numeric_limits<std::uint32_t>::max();
  check_range("neighbors", o.neighbors, 1u, kAny);
  if (o.candidates != CandidateRule::Nearest && o.candidates != CandidateRule::Quadrant &&
      o.candidates != CandidateRule::Alpha)
    throw Rejection("the candidate rule " + std::to_string(static_cast<int>(o.candidates)) +
                    " is unknown");
  check_range("kick_span", o.kick_span, 1u, kAny);
  check_range("long_kick_span", o.long_kick_span, 1u, kAny);
  check_range("long_kick_share", o.long_kick_share, 0.0, 1.0);
  check_range("kick_draws", o.kick_draws, 1u, kMaxKickDraws);
  check_range("worse_margin", o.worse_margin, 0.0, std::numeric_limits<double>::max());
  check_range("worse_rate", o.worse_rate, 0.0, 1.0);
  check_range("shake_after", o.shake_after, 0.0, kMaxKicksPerCity);
  check_range("shake_kicks", o.shake_kicks, 0.0, kMaxKicksPerCity);
  check_range("kick_moves", o.kick_moves, 1u, kMaxKickMoves);
}

IteratedLocalSearch::IteratedLocalSearch(ProblemHandle problem,
                                         const TerminationFunction& termination, bool minimize,
                                         std::optional<std::uint64_t> seed,
                                         IteratedLocalSearchOptions options)
    : SearchBase(std::move(problem), termination, minimize, kMultiRefusal),
      options_(checked(options)),
      random_(seed ? Xoshiro128pp::from_seed(*seed) : Xoshiro128pp::from_entropy()) {}

RunLog IteratedLocalSearch::run_locked(Problem& problem, bool log, RunControl& control) {
  if (problem.get_move_type().is_multi()) throw InternalFailure(kMultiRefusal);
  if (ArrayProblem* atsp = minimize() ? as_asymmetric_tour_problem(problem) : nullptr)
    return run_asymmetric_tour(*atsp, log, control);
  if (ArrayProblem* bins = minimize() ? as_bin_problem(problem) : nullptr)
    return run_bins(*bins, log, control);
  ArrayProblem* tour = minimize() ? as_tour_problem(problem) : nullptr;
  if (tour == nullptr) return run_moves(problem, log, control);
  const Evaluation& e = tour->evaluation();
  if (e.kind() == EvalKind::Tsp)
    return run_tour(*tour, MatrixDistance{e.distance_table().distance, e.size()}, log, control);
  const PointRule rule = e.points().rule;
  const bool renumber = e.size() >= ils::kRenumberFrom && planar_rule(rule);
  return with_point_rule(rule, [&]<PointRule Rule>() {
    using Dist = PointsDistance<Rule>;
    Dist (*renumbered)(const RenumberedPoints&) = nullptr;
    if (renumber)
      renumbered = [](const RenumberedPoints& r) {
        return Dist{r.evaluation->points().points.data()};
      };
    return run_tour(*tour, Dist{e.points().points.data()}, log, control, renumbered);
  });
}

template <class Dist>
RunLog IteratedLocalSearch::run_tour(ArrayProblem& problem, Dist dist, bool log,
                                     RunControl& control,
                                     Dist (*renumbered_dist)(const RenumberedPoints&)) {
  TerminationFunction& termination = this->termination();
  RunFrame frame(problem, termination, log, control);
  const double current = frame.start();
  auto run_on = [&]<class Tour>() {
    std::optional<ils::TourRun<Dist, Tour>> run;
    ils::BuildWatch watch(frame, termination, current);
    // The renumbering is part of the build: it hears the run's stop too.
    std::shared_ptr<const RenumberedPoints> renumbered;
    if (!watch.run([&] {
          Dist searched = dist;
          if (renumbered_dist != nullptr) {
            renumbered = renumbered_points(problem.evaluation());
            searched = renumbered_dist(*renumbered);
          }
          run.emplace(problem, ils::PlainTours<Dist>(problem, searched, renumbered.get()), options_,
                      random_, termination, frame, current);
        }))
      return frame.finish(current, current, 0);
    return run->run();
  };
  if (problem.size() >= ils::kSegmentTourFrom)
    return run_on.template operator()<tour::SegmentTour<Dist>>();
  return run_on.template operator()<tour::ArrayTour<Dist>>();
}

RunLog IteratedLocalSearch::run_asymmetric_tour(ArrayProblem& problem, bool log,
                                                RunControl& control) {
  TerminationFunction& termination = this->termination();
  RunFrame frame(problem, termination, log, control);
  const double current = frame.start();
  const Evaluation& e = problem.evaluation();
  std::optional<ils::AtspRun> run;
  bool searchable = false;
  ils::BuildWatch watch(frame, termination, current);
  if (!watch.run([&] {
        searchable = ils::twin_searchable(e);
        if (!searchable) return;
        const ils::TwinLists twins =
            ils::twin_candidate_lists(e, options_.candidates, options_.neighbors);
        run.emplace(problem, ils::TwinTours(problem, twins, current), options_, random_,
                    termination, frame, current);
      }))
    return frame.finish(current, current, 0);
  if (!searchable) return run_moves(problem, frame);
  return run->run();
}

RunLog IteratedLocalSearch::run_bins(ArrayProblem& problem, bool log, RunControl& control) {
  TerminationFunction& termination = this->termination();
  RunFrame frame(problem, termination, log, control);
  const double current = frame.start();
  ils::BinRun run(problem, random_, termination, frame, current);
  return run.run();
}

RunLog IteratedLocalSearch::run_moves(Problem& problem, bool log, RunControl& control) {
  RunFrame frame(problem, this->termination(), log, control);
  return run_moves(problem, frame);
}

RunLog IteratedLocalSearch::run_moves(Problem& problem, RunFrame& frame) {
  TerminationFunction& termination = this->termination();
  const bool minimize = this->minimize();
  double current = frame.start();
  std::uint64_t iteration = 0;

  MoveType kicker = problem.get_move_type();
  if (kicker.is_multi()) throw InternalFailure(kMultiRefusal);
  kicker.set_seed(draw_seed(random_));
  const bool can_kick = kicker.move_count() > 0;
  // Written so that a NaN value never counts as better.
  auto better = [minimize](double a, double b) { return minimize ? a < b : a > b; };
  const ScanRule rule = minimize ? ScanRule::FirstStrictMin : ScanRule::LastMaxOrEqual;
  const double initial = worst_delta(minimize);
  std::vector<Move> applied;
  double best = current;
  // A scan of a large neighbourhood can take longer than the run may take to
  // hear a stop request, so the run also ticks between its rows.
  auto between_rows = [&] { frame.tick(best, current, iteration); };
  const RowHook rows(between_rows);

  // Rounding can make every delta of a cycle of moves look like a gain, so a
  // descent could go round for ever: every `checkpoint_steps` steps after the
  // first such stretch, the problem's own value must have improved since the
  // last checkpoint, or the descent ends. A real descent gains far more than
  // rounding over that many steps and never meets the check.
  const std::uint64_t checkpoint_steps = std::max<std::uint64_t>(problem.size(), 16);
  auto descend = [&](double value) {
    std::uint64_t steps = 0;
    double checkpoint = 0.0;
    while (termination.keep_running()) {
      frame.tick(best, current, iteration);
      const ScanResult step = problem.scan(rule, initial, nullptr, rows);
      if (!step.found) break;
      const double next = value + step.delta;
      if (!better(next, value)) break;
      problem.do_mov(step.move);
      applied.push_back(step.move);
      value = next;
      if (++steps % checkpoint_steps == 0) {
        const double fresh = problem.eval();
        if (steps > checkpoint_steps && !better(fresh, checkpoint)) break;
        checkpoint = fresh;
      }
    }
    return value;
  };

  // Kept states drift along plateaus (an equal value is kept), so the state
  // may have walked away from the best one with the same value: the problem
  // ends on its best state, also when the run is interrupted.
  auto end_on_best = [&] { problem.set_state(State(problem.best_state())); };
  bool descended = false;
  try {
    for (;;) {
      if (!termination.keep_running()) break;
      if (descended && !can_kick) break;
      applied.clear();
      double candidate = current;
      if (descended) {
        for (std::uint32_t m = 0; m < options_.kick_moves; ++m) {
          const Move move = kicker.get_mov();
          candidate += problem.delta_eval(move, &kicker);
          problem.do_mov(move, &kicker);
          applied.push_back(move);
          // A long kick on a large problem is heard within, like a descent.
          frame.tick(best, current, iteration);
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
      termination.check_new_variable(candidate);
      termination.iteration_done();
      ++iteration;
      frame.tick(best, current, iteration);
    }
  } catch (...) {
    end_on_best();
    throw;
  }
  end_on_best();
  return frame.finish(best, best, iteration);
}

}  // namespace vornik
