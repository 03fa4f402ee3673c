#include "local_search/robust_tabu_search/robust_tabu_search.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/failure.h"
#include "local_search/robust_tabu_search/assignment_memory.h"
#include "local_search/robust_tabu_search/first_phase.h"
#include "local_search/robust_tabu_search/phase_restart.h"
#include "local_search/robust_tabu_search/phase_watch.h"
#include "local_search/robust_tabu_search/swap_delta_sources.h"
#include "local_search/run_frame.h"
#include "problem/array_problem.h"
#include "problem/rng.h"

namespace vornik {
namespace {

std::uint32_t scaled(std::uint32_t n, double factor) {
  return static_cast<std::uint32_t>(std::lround(factor * static_cast<double>(n)));
}

// One run: the state it moves, the values it tracks in the minimising sense
// (cost = sign * value) and the rows it writes.
class Run {
 public:
  Run(Problem& problem, TerminationFunction& termination, const ResolvedTabuSettings& settings,
      Xoshiro128pp random, double sign, bool log, RunControl& control)
      : problem_(problem),
        termination_(termination),
        settings_(settings),
        random_(random),
        sign_(sign),
        log_(log),
        control_(control),
        swap_(MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(0))),
        perturbation_(problem.size()) {
    swap_.set_size(problem.size());
  }

  // Starting row, loop, final row. `table` rates the swaps of the problem's
  // current state; `first_tenures` is the first phase's tenure range, given
  // the seconds the run has (first_phase.h).
  template <class Table, class FirstTenures>
  RunLog drive(Table& table, double start_value, FirstTenures&& first_tenures) {
    RunFrame frame(log_, control_);
    double current = sign_ * start_value;
    double best = current;
    std::uint64_t iteration = 0;
    problem_.set_best();
    frame.write(start_value, start_value, 0);
    termination_.init();
    tenures_ = settings_.perturb ? first_tenures(termination_.seconds_left())
                                 : TenureRange{settings_.tenure_min, settings_.tenure_max};
    AssignmentMemory memory(problem_.size());
    const RobustTabuRules rules{settings_.aspiration, settings_.horizon};
    // The phase: when it is stuck, whether it improved the run's best, and
    // the strength of the next perturbation.
    PhaseWatch phase(static_cast<std::uint64_t>(settings_.stagnation), current);
    bool phase_improved = false;
    std::uint32_t strength = settings_.strength_min;
    std::uint64_t phases = 0;
    for (;;) {
      if (!termination_.keep_running()) break;
      const auto now = static_cast<std::int64_t>(iteration);
      if (settings_.perturb && phase.stuck(iteration)) {
        auto between_rows = [&] { frame.tick(sign_ * best, sign_ * current, iteration); };
        current =
            next_phase(table, memory, now, phase_improved, strength, phases, RowHook(between_rows));
        phase.begin(iteration, current);
        phase_improved = false;
      }
      const std::optional<ChosenSwap> chosen = memory.choose(table, now, best - current, rules);
      if (!chosen) break;
      const Move m = chosen->move;
      problem_.do_mov(m, &swap_);
      table.apply(m.i, m.j);
      const std::int64_t tenure_i = tenure();  // drawn in this order
      const std::int64_t tenure_j = tenure();
      memory.record_swap(m.i, m.j, now, tenure_i, tenure_j);
      current += chosen->delta;
      if (current < best) {
        // The table's running sums may drift on fractional data: a new
        // best is summed afresh, so the logged best is the best state's value.
        const double exact = problem_.eval();
        current = sign_ * exact;
        if (current < best) {
          best = current;
          problem_.set_best();
          frame.write(exact, exact, iteration);
          phase_improved = true;
        }
      }
      if (settings_.perturb) phase.observe(iteration, current);
      termination_.check_new_variable(sign_ * current);
      termination_.iteration_done();
      ++iteration;
      frame.tick(sign_ * best, sign_ * current, iteration);
    }
    // A perturbing run hands back its best assignment, not wherever its
    // last phase wandered.
    if (settings_.perturb && iteration > 0 && current != best)
      problem_.set_state(problem_.best_state());
    const double last = iteration > 0 ? problem_.eval() : start_value;
    return frame.finish(sign_ * best, last, iteration);
  }

 private:
  // Out of line, so that the rare restart leaves the iteration loop as the
  // plain search compiles it. Returns the new phase's current cost.
  template <class Table>
  [[gnu::noinline]] double next_phase(Table& table, AssignmentMemory& memory, std::int64_t now,
                                      bool improved, std::uint32_t& strength, std::uint64_t& phases,
                                      RowHook between_rows) {
    tenures_ = {settings_.tenure_min, settings_.tenure_max};
    strength = next_strength(settings_, strength, improved);
    const PerturbationKind kind =
        (phases++ & 1) != 0 ? PerturbationKind::Directed : PerturbationKind::Random;
    restart_phase(
        problem_, table, memory, perturbation_, random_, [this] { return tenure(); }, swap_, now,
        strength, kind, between_rows);
    return sign_ * problem_.eval();
  }

  std::int64_t tenure() {
    const std::uint32_t span = tenures_.max - tenures_.min;
    const std::uint32_t extra = span == 0xFFFFFFFFu ? random_.next() : random_.below(span + 1);
    return static_cast<std::int64_t>(tenures_.min) + extra;
  }

  Problem& problem_;
  TerminationFunction& termination_;
  ResolvedTabuSettings settings_;
  Xoshiro128pp random_;
  double sign_;
  bool log_;
  RunControl& control_;
  MoveType swap_;
  SwapPerturbation perturbation_;
  TenureRange tenures_{};  // the current phase's
};

}  // namespace

// Past the largest strength a perturbation is nearly a fresh start, which
// seldom gets back to the best in one phase: the cycle of strengths begins
// again instead of staying there.
std::uint32_t next_strength(const ResolvedTabuSettings& r, std::uint32_t strength, bool improved) {
  if (improved || strength >= r.strength_max) return r.strength_min;
  return std::min(strength + r.strength_step, r.strength_max);
}

ResolvedTabuSettings resolve(const RobustTabuSettings& settings, std::uint32_t n) {
  ResolvedTabuSettings r{};
  r.perturb = settings.perturb && n >= 2;
  // Phases that restart often do best with short tenures: the perturbation
  // diversifies, the tabu rule only has to keep a phase from cycling.
  const std::uint32_t lo = std::max<std::uint32_t>(1, scaled(n, r.perturb ? 0.1 : 0.9));
  const std::uint32_t hi = std::max(lo, scaled(n, r.perturb ? 0.3 : 1.1));
  r.tenure_min =
      settings.tenure_min.value_or(settings.tenure_max ? std::min(lo, *settings.tenure_max) : lo);
  r.tenure_max = settings.tenure_max.value_or(std::max(hi, r.tenure_min));
  r.aspiration = settings.aspiration;
  const std::uint64_t horizon =
      settings.diversification.value_or(kHorizonPerCell * std::uint64_t(n) * n);
  r.horizon = static_cast<std::int64_t>(std::min<std::uint64_t>(horizon, INT64_MAX / 2));
  const std::uint64_t stagnation =
      settings.stagnation.value_or(kStagnationPerPosition * std::uint64_t(n));
  r.stagnation = static_cast<std::int64_t>(std::clamp<std::uint64_t>(stagnation, 1, INT64_MAX / 2));
  r.strength_max = std::max<std::uint32_t>(1, n / 2);
  r.strength_min = std::min(std::max<std::uint32_t>(2, scaled(n, 0.1)), r.strength_max);
  r.strength_step = std::max<std::uint32_t>(1, scaled(n, 0.02));
  return r;
}

// Swaps are the search's own neighbourhood, so any move type is accepted.
RobustTabuSearch::RobustTabuSearch(ProblemHandle problem, const TerminationFunction& termination,
                                   bool minimize, std::optional<std::uint64_t> seed,
                                   const RobustTabuSettings& settings)
    : SearchBase(std::move(problem), termination, minimize, nullptr),
      seed_(seed),
      settings_(settings) {
  if (settings.tenure_min && settings.tenure_max && *settings.tenure_min > *settings.tenure_max)
    throw Rejection("tenure_min (" + std::to_string(*settings.tenure_min) +
                    ") is larger than tenure_max (" + std::to_string(*settings.tenure_max) + ")");
  if (settings.stagnation && *settings.stagnation == 0)
    throw Rejection("stagnation must be at least 1 iteration");
}

RunLog RobustTabuSearch::run_locked(Problem& problem, bool log, RunControl& control) {
  const double start_value = problem.eval();
  const double sign = minimize() ? 1.0 : -1.0;
  const Xoshiro128pp random =
      seed_ ? Xoshiro128pp::from_seed(*seed_) : Xoshiro128pp::from_entropy();
  const std::uint32_t n = problem.size();
  const ResolvedTabuSettings resolved = resolve(settings_, n);
  Run run(problem, termination(), resolved, random, sign, log, control);
  const bool tenure_given = settings_.tenure_min || settings_.tenure_max;
  const TenureRange later{resolved.tenure_min, resolved.tenure_max};
  RobustTabuSettings plain_settings;
  plain_settings.perturb = false;
  const ResolvedTabuSettings plain = resolve(plain_settings, n);
  auto first_tenures = [&](double zeros) {
    return [=](double seconds_left) {
      return first_phase_tenures(later, {plain.tenure_min, plain.tenure_max}, tenure_given,
                                 seconds_left, zeros);
    };
  };
  // Only the library's own problem exposes the tables and the state that
  // the incremental table starts from.
  if (const auto* array = dynamic_cast<const ArrayProblem*>(&problem)) {
    if (auto table = quadratic_assignment_table(array->evaluation(), sign)) {
      table->init(array->state().data());
      return run.drive(*table, start_value, first_tenures(zero_share(array->evaluation())));
    }
  }
  ProblemSwapDeltas deltas(problem, sign);
  return run.drive(deltas, start_value, first_tenures(0.0));
}

}  // namespace vornik
