// One run of the iterated local search on a bin_packing problem: the search
// works on bins instead of the order. It starts from the packing of the
// problem's order (or first-fit decreasing, when that is better, as it is
// for the identity), improves it by moving and exchanging items between
// bins, then tries again and again to empty one more bin (bins::PoolSearch).
// The problem gets back an order whose packing is the best one found, also
// when the run is interrupted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "local_search/bin_search/groups.h"
#include "local_search/bin_search/pool_search.h"
#include "local_search/run_frame.h"
#include "problem/array_problem.h"
#include "problem/rng.h"

namespace vornik::ils {

// Exchanges one attempt at emptying a bin may make per item before it starts
// over from the best packing.
constexpr std::uint64_t kPoolStepsPerItem = 50;
// Each attempt empties one to this many of the least-filled bins into the
// pool and looks for a packing with one bin fewer: with one bin the pool is
// often a single item too heavy for any gap, with more it has more ways to
// fill them (bench/bin_packing/results.md).
constexpr std::uint32_t kMostBinsEmptied = 3;

class BinRun {
 public:
  // `frame` has started: `current` is the value of the problem's order.
  BinRun(ArrayProblem& problem, Xoshiro128pp& random, TerminationFunction& termination,
         RunFrame& frame, double current)
      : problem_(problem),
        random_(random),
        termination_(termination),
        frame_(frame),
        e_(problem.evaluation()),
        best_(bins::groups_of(e_.packing(problem.state()), e_.weights().weights, e_.size(),
                              e_.weights().max_fill)),
        current_(current),
        best_value_(current) {}

  RunLog run() {
    try {
      start();
      const std::uint64_t attempt_steps =
          std::max<std::uint64_t>(1000, kPoolStepsPerItem * e_.size());
      while (termination_.keep_running() && best_.bins() > 1) {
        bins::PoolSearch pool(best_, random_, 1 + random_.below(kMostBinsEmptied));
        for (std::uint64_t s = 0; s < attempt_steps; ++s) {
          if (!termination_.keep_running()) break;
          const bool done = pool.step();
          termination_.check_new_variable(current_);
          termination_.iteration_done();
          ++iteration_;
          frame_.tick(best_value_, current_, iteration_);
          if (done) {
            take(pool.groups());
            break;
          }
        }
      }
    } catch (...) {
      hand_back();
      throw;
    }
    hand_back();
    const double end = problem_.eval();
    return frame_.finish(end, end, iteration_);
  }

 private:
  void start() {
    bins::descend(best_);
    best_value_ = value_of(best_);
    const WeightsView v = e_.weights();
    bins::Groups ffd = bins::first_fit_decreasing(v.weights, e_.size(), v.max_fill);
    bins::descend(ffd);
    const double ffd_value = value_of(ffd);
    if (ffd_value < best_value_) {
      best_ = std::move(ffd);
      best_value_ = ffd_value;
    }
    current_ = best_value_;
    ready_ = true;
    if (best_value_ < frame_.start()) frame_.write(best_value_, current_, iteration_);
  }

  // A packing with a bin fewer: made a local optimum again, so that the
  // order handed back packs into exactly its bins.
  void take(bins::Groups g) {
    bins::descend(g);
    best_ = std::move(g);
    best_value_ = current_ = value_of(best_);
    frame_.write(best_value_, current_, iteration_);
  }

  double value_of(const bins::Groups& g) const { return e_.eval_perm(bins::canonical_order(g)); }

  void hand_back() {
    // Never worse than the order the run started from.
    if (!ready_ || !(best_value_ <= frame_.start())) return;
    problem_.assign_state(bins::canonical_order(best_));
    problem_.set_best();
  }

  ArrayProblem& problem_;
  Xoshiro128pp& random_;
  TerminationFunction& termination_;
  RunFrame& frame_;
  const Evaluation& e_;
  bins::Groups best_;
  double current_;
  double best_value_;
  std::uint64_t iteration_ = 0;
  // Whether best_ is a local optimum, whose order packs into its bins.
  bool ready_ = false;
};

}  // namespace vornik::ils
