#include "local_search/iterated_local_search/iterated_local_search.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/all_finite.h"
#include "common/point_distance.h"
#include "local_search/iterated_local_search/tour_search.h"
#include "local_search/run_frame.h"
#include "problem/array_problem.h"
#include "tour/neighbor_lists.h"
#include "tour/partition_crossover.h"
#include "tour/worse_margin.h"

namespace vornik {
namespace {

using ils::City;

constexpr const char* kMultiRefusal = "Can't use multiNeighbor in Iterated Local Search";

// Tours shorter than this have too few distinct segments for the kick.
constexpr std::uint32_t kMinTourCities = 8;
// Candidates the 4-opt step tries for t3, t5 and t7: each level multiplies
// the work of those above it.
constexpr std::uint32_t kDeepBreadth[3] = {5, 3, 2};
// Cities a descent examines between two readings of the termination.
constexpr std::uint32_t kCitiesPerTerminationCheck = 255;
// Merges of the current tour into the best one are at least n / this many
// kicks apart: a merge reads every city (about 4 ns each), so that keeps
// merging under a percent of a run on any size, while a 2000-city tour still
// merges nearly every kept change.
constexpr std::uint32_t kMergeGapDivisor = 64;
// Resolution of the share of long kicks.
constexpr std::uint32_t kShareSteps = 1u << 16;

struct MatrixDistance {
  // A read costs no more than the tour's kept edge lengths would.
  static constexpr bool kTableRead = true;
  const double* d;
  std::size_t n;
  double operator()(City a, City b) const { return d[a * n + b]; }
};

template <PointRule Rule>
struct PointsDistance {
  static constexpr std::size_t kDim = point_dimension(Rule);
  const double* points;
  double operator()(City a, City b) const {
    return point_distance<Rule>(points + a * kDim, points + b * kDim);
  }
};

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
    : SearchBase(std::move(problem), termination, minimize, kMultiRefusal),
      options_(options),
      random_(seed ? Xoshiro128pp::from_seed(*seed) : Xoshiro128pp::from_entropy()) {}

RunLog IteratedLocalSearch::run_locked(Problem& problem, bool log, RunControl& control) {
  if (problem.get_move_type().is_multi()) throw InternalFailure(kMultiRefusal);
  ArrayProblem* tour = minimize() ? as_tour_problem(problem) : nullptr;
  if (tour == nullptr) return run_moves(problem, log, control);
  const Evaluation& e = tour->evaluation();
  if (e.kind() == EvalKind::Tsp)
    return run_tour(*tour, MatrixDistance{e.distance_table().distance, e.size()}, log, control);
  return with_point_rule(e.points().rule, [&]<PointRule Rule>() {
    return run_tour(*tour, PointsDistance<Rule>{e.points().points.data()}, log, control);
  });
}

template <class Dist>
RunLog IteratedLocalSearch::run_tour(ArrayProblem& problem, Dist dist, bool log,
                                     RunControl& control) {
  TerminationFunction& termination = this->termination();
  const Evaluation& e = problem.evaluation();
  const std::uint32_t n = problem.size();
  RunFrame frame(problem, termination, log, control);
  double current = frame.start();
  std::uint64_t iteration = 0;

  const std::shared_ptr<const NeighborLists> lists =
      candidate_lists(e, options_.candidates, options_.neighbors);
  const std::uint32_t k = std::min(options_.neighbors, lists->k);
  // A gain must beat the rounding error of the few distances it adds up, so
  // that no sequence of moves can cycle; gains below a billionth of the
  // start tour's mean edge are noise too.
  const double noise = std::isfinite(current) ? 1e-9 * std::fabs(current) / n : 0.0;
  const double epsilon = std::max(noise, 1e-12 * lists->distance_bound);
  ils::TourSearch<Dist> search(dist, lists->cities.data(), lists->k, k, epsilon);
  search.set_ranked_by_distance(lists->by_distance);
  if (options_.four_opt) search.set_deep_breadth(kDeepBreadth[0], kDeepBreadth[1], kDeepBreadth[2]);
  search.set_chain_depth(options_.chain_depth);
  search.set_kick_draws(options_.kick_draws);
  const City first_city = problem.state()[0];
  search.load(problem.state());
  auto usable_span = [n](std::uint32_t span) {
    return std::max<std::uint32_t>(1, std::min(span, (n - 2) / 3));
  };
  const std::uint32_t short_span = usable_span(options_.kick_span);
  const std::uint32_t long_span = usable_span(options_.long_kick_span);
  // A share of 0 or 1 draws nothing, so that either gives the same kicks as
  // a single span.
  const double long_share = options_.long_kick_share;
  const bool all_long = long_share >= 1.0, some_long = long_share > 0.0 && !all_long;
  const auto long_below = some_long ? static_cast<std::uint32_t>(long_share * kShareSteps) : 0u;
  auto kick_span = [&] {
    if (!some_long) return all_long ? long_span : short_span;
    return random_.below(kShareSteps) < long_below ? long_span : short_span;
  };
  ils::WorseMargin margin(options_.worse_margin, options_.worse_rate);

  double best = current;
  // Kept tours may be longer than the best one, which is copied aside.
  std::vector<City> best_order = problem.state();
  // The current tour may have walked to a longer one and found, since, a
  // shorter path through some stretch than the best tour has: the best tour
  // takes such stretches over (bench/tour_merge.md).
  ils::PartitionCrossover crossover;
  std::vector<City> merged;
  const std::uint64_t merge_gap = n / kMergeGapDivisor;
  std::uint64_t next_merge = 0;
  auto update_best = [&] {
    const std::vector<City>& order = search.tour().order();
    const bool merge = options_.merge_best && iteration >= next_merge;
    if (merge) next_merge = iteration + merge_gap;
    if (current < best) {
      // The current tour with the best one's shorter stretches.
      const double saved = merge ? crossover.merge(order, best_order, dist, epsilon, merged) : 0.0;
      best = current - saved;
      if (saved > 0.0) {
        best_order.swap(merged);
      } else {
        best_order = order;
      }
    } else if (merge) {
      const double saved = crossover.merge(best_order, order, dist, epsilon, merged);
      if (saved > 0.0) {
        best -= saved;
        best_order.swap(merged);
      }
    }
  };
  // A walk that has found no shorter tour for long sits in one basin: a
  // shake keeps the next kicks whatever they cost, and the walk goes on from
  // there; the best tour stays, and takes over what the walk finds later.
  const auto shake_after = static_cast<std::uint64_t>(options_.shake_after * n);
  const auto shake_kicks = static_cast<std::uint64_t>(options_.shake_kicks * n);
  std::uint64_t since_best = 0, shake_left = 0;
  bool descended = false;
  // A descent from a poor tour can take seconds on a large instance: it ticks
  // the run control for every city it examines and reads the termination
  // every so often, so an interruption or a time limit is heard within it.
  std::uint32_t until_check = 0;
  auto keep_descending = [&] {
    frame.tick(best, current, iteration);
    if (until_check-- != 0) return true;
    until_check = kCitiesPerTerminationCheck;
    return termination.keep_running();
  };
  // The tour search holds the tour; the problem gets it back at the end, and
  // also when the run is interrupted, so its state is the best found so far.
  auto hand_back = [&] {
    problem.assign_state(rotated_to(best_order, first_city));
    problem.set_best();
  };
  try {
    for (;;) {
      if (!termination.keep_running()) break;
      double candidate;
      const bool kicked = descended;
      if (!kicked) {
        search.queue_all();
        candidate = current - search.descend(keep_descending);
        descended = true;
      } else {
        const double kick_cost = search.kick(random_, kick_span());
        candidate = current + kick_cost - search.descend_after_kick(keep_descending, kick_cost);
      }
      const double best_before = best;
      if (shake_left == 0 && shake_after > 0 && since_best > shake_after) {
        shake_left = shake_kicks;
        since_best = 0;
      }
      const bool shaken = shake_left > 0;
      if (shaken) --shake_left;
      // The margin times the best tour's length over n: that fraction of its
      // mean edge.
      const bool kept_longer =
          candidate > current && candidate - current < margin.value() * best / n;
      if (kicked) margin.record(kept_longer);
      if (candidate <= current || kept_longer || shaken) {
        search.commit();
        const bool moved = candidate != current;
        current = candidate;
        if (moved) update_best();
      } else {
        search.rollback();
      }
      if (best < best_before) {
        frame.write(best, current, iteration);
        since_best = 0;
      } else {
        ++since_best;
      }
      termination.check_new_variable(candidate);
      termination.iteration_done();
      ++iteration;
      frame.tick(best, current, iteration);
    }
  } catch (...) {
    // Interrupted inside a descent: the tour reached is kept when it is
    // shorter than the best one.
    if (search.length() < best) best_order = search.tour().order();
    hand_back();
    throw;
  }
  hand_back();
  current = problem.eval();
  return frame.finish(current, current, iteration);
}

RunLog IteratedLocalSearch::run_moves(Problem& problem, bool log, RunControl& control) {
  TerminationFunction& termination = this->termination();
  const bool minimize = this->minimize();
  RunFrame frame(problem, termination, log, control);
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

  auto descend = [&](double value) {
    while (termination.keep_running()) {
      frame.tick(best, current, iteration);
      const ScanResult step = problem.scan(rule, initial, nullptr, rows);
      if (!step.found) break;
      const double next = value + step.delta;
      if (!better(next, value)) break;
      problem.do_mov(step.move);
      applied.push_back(step.move);
      value = next;
    }
    return value;
  };

  bool descended = false;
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
  return frame.finish(best, current, iteration);
}

}  // namespace vornik
