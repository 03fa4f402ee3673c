// One run of the iterated local search on an asymmetric tour. The tour is
// searched as a symmetric tour over twins (tour/twin_tour.h) by the tour
// search of symmetric tours, whose moves over twins are exactly the
// direction-keeping moves of the asymmetric tour (a reversal would join two
// entries or two exits). Kicks are double bridges that cut crossing edges
// only, so every kept tour maps back to an asymmetric one. The run otherwise
// goes as on a symmetric tour (tour_run.h): kick, descend, keep or roll
// back, merge into the best tour, shake a walk that stays in one basin.
// Every value the log reports is the evaluation's own, of the asymmetric
// tour read from the problem's first city.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/iterated_local_search/tour_run.h"
#include "local_search/run_frame.h"
#include "problem/array_problem.h"
#include "problem/rng.h"
#include "tour/partition_crossover.h"
#include "tour/search/tour_search.h"
#include "tour/twin_tour.h"
#include "tour/worse_margin.h"

namespace vornik::ils {

// The driver runs on the tour layer's tours, lists and operators.
using namespace vornik::tour;

// Asymmetric tables hold many equal lengths (rbg323: each city has about 15
// equally short ways out), over which a walk that keeps longer tours drifts
// for good: the run keeps no longer tour outside a shake, and shakes
// shorter and later than on a symmetric tour, which still gets the small
// instances out of their basins (bench/atsp/README.md).
//
// Over twins a 4-opt step or a chain's later steps pass through a tour that
// joins two entries or two exits, which never pays: they find next to
// nothing the 3-opt moves miss (ft70 and kro124p run kick for kick the same
// with them or without; rbg323 reaches its optimum without them too), and
// switched off they leave twice the kicks.
constexpr double kAsymmetricShakeAfter = 30.0;
constexpr double kAsymmetricShakeKicks = 0.25;

inline IteratedLocalSearchOptions asymmetric_options(IteratedLocalSearchOptions options) {
  options.four_opt = false;
  options.chain_depth = 0;
  options.worse_margin = 0.0;
  options.shake_after = kAsymmetricShakeAfter;
  options.shake_kicks = kAsymmetricShakeKicks;
  return options;
}

class AtspRun {
 public:
  // `frame` has started: `current` is the length of the problem's tour.
  // `twins`: the evaluation's twin edge and lists for the options.
  AtspRun(ArrayProblem& problem, const IteratedLocalSearchOptions& options, Xoshiro128pp& random,
          TerminationFunction& termination, RunFrame& frame, double current, const TwinLists& twins)
      : problem_(problem),
        evaluation_(problem.evaluation()),
        options_(asymmetric_options(options)),
        random_(random),
        termination_(termination),
        frame_(frame),
        n_(problem.size()),
        table_(evaluation_.distance_table().distance),
        dist_{table_, n_, twins.twin},
        lists_(twins.lists),
        current_(current),
        current_exact_(current),
        epsilon_(std::max(std::isfinite(current) ? 1e-9 * std::fabs(current) / n_ : 0.0,
                          1e-12 * lists_->distance_bound)),
        search_(dist_, lists_->cities.data(), lists_->k, lists_->k, epsilon_,
                tour_search_settings(options_, lists_->by_distance)),
        short_span_(usable_span(options_.kick_span)),
        long_span_(usable_span(options_.long_kick_span)),
        margin_(options_.worse_margin, options_.worse_rate),
        best_(current),
        best_value_(current),
        first_city_(problem.state()[0]),
        best_state_(problem.state()),
        best_order_(twin_order(problem.state())),
        merge_gap_(n_ / kMergeGapDivisor),
        shake_after_(static_cast<std::uint64_t>(options_.shake_after * n_)),
        shake_kicks_(static_cast<std::uint64_t>(options_.shake_kicks * n_)) {
    search_.load(best_order_);
    // A kick starts where a city's way out is longest beyond its shortest
    // candidate way out.
    shortest_out_.resize(n_);
    for (City c = 0; c < n_; ++c) {
      const City* list = lists_->of(n_ + c);
      double shortest = dist_(n_ + c, list[1]);
      for (std::uint32_t r = 2; r < lists_->k; ++r)
        shortest = std::min(shortest, dist_(n_ + c, list[r]));
      shortest_out_[c] = shortest;
    }
    const double share = options_.long_kick_share;
    all_long_ = share >= 1.0;
    some_long_ = share > 0.0 && !all_long_;
    long_below_ = some_long_ ? static_cast<std::uint32_t>(share * kShareSteps) : 0u;
  }

  RunLog run() {
    try {
      bool descended = false;
      for (;;) {
        if (!termination_.keep_running()) break;
        const bool kicked = descended;
        const double candidate = kicked ? kick() : descend();
        descended = true;
        accept(candidate, kicked);
        termination_.check_new_variable(candidate);
        termination_.iteration_done();
        ++iteration_;
        // Between iterations the tour is the current one: its exact length
        // is read when a report is due and not known yet.
        frame_.tick_deferred(
            best_value_, [this] { return std::optional<double>(exact_current()); }, iteration_);
      }
    } catch (...) {
      // Interrupted inside a descent: the tour reached is kept when it is
      // shorter than the best one.
      if (search_.length() - n_ * dist_.twin < best_) record_best(search_.tour().order());
      hand_back();
      throw;
    }
    hand_back();
    const double end = problem_.eval();
    return frame_.finish(end, end, iteration_);
  }

 private:
  double descend() {
    search_.queue_all();
    return current_ - search_.descend([this] { return keep_descending(); });
  }

  double kick() {
    const double kick_cost = kick_tour();
    return current_ + kick_cost -
           search_.descend_after_kick([this] { return keep_descending(); }, kick_cost);
  }

  // A double bridge whose four cut edges and three segments keep every
  // city beside its twin; its change of length.
  double kick_tour() {
    const auto& tour = search_.tour();
    auto way_out = [&](City c) {
      const City exit = n_ + c;
      const City next = tour.next(exit);
      return next == c ? tour.prev(exit) : next;
    };
    City c = random_.below(n_);
    if (options_.kick_draws > 1) {
      double excess = dist_(n_ + c, way_out(c)) - shortest_out_[c];
      for (std::uint32_t draw = 1; draw < options_.kick_draws; ++draw) {
        const City other = random_.below(n_);
        const double other_excess = dist_(n_ + other, way_out(other)) - shortest_out_[other];
        if (other_excess > excess) {
          c = other;
          excess = other_excess;
        }
      }
    }
    // The cut edge joins c's exit to the next city; the bridge starts at
    // whichever of the two the array reads first.
    const City exit = n_ + c;
    const City a = tour.next(exit) == c ? way_out(c) : exit;
    const std::uint32_t span = kick_span();
    const std::uint32_t len_b = 2 * (1 + random_.below(span));
    const std::uint32_t len_c = 2 * (1 + random_.below(span));
    const std::uint32_t len_d = 2 * (1 + random_.below(span));
    return search_.kick_at(a, len_b, len_c, len_d);
  }

  void accept(double candidate, bool kicked) {
    const double best_before = best_value_;
    if (shake_left_ == 0 && shake_after_ > 0 && since_best_ > shake_after_) {
      shake_left_ = shake_kicks_;
      since_best_ = 0;
    }
    const bool shaken = shake_left_ > 0;
    if (shaken) --shake_left_;
    const bool kept_longer =
        candidate > current_ && candidate - current_ < margin_.value() * best_ / n_;
    if (kicked) margin_.record(kept_longer);
    if (candidate <= current_ || kept_longer || (shaken && std::isfinite(candidate))) {
      search_.commit();
      current_exact_.reset();
      const bool moved = candidate != current_;
      current_ = candidate;
      if (moved) merge();
    } else {
      search_.rollback();
    }
    if (best_value_ < best_before) {
      frame_.write(best_value_, exact_current(), iteration_);
      since_best_ = 0;
    } else {
      ++since_best_;
    }
  }

  // As on a symmetric tour: the best tour takes over the current one's
  // shorter stretches, and the current one when it is shorter.
  void merge() {
    const std::vector<City>& order = search_.tour().order();
    const bool merge = options_.merge_best && iteration_ >= next_merge_;
    if (merge) next_merge_ = iteration_ + merge_gap_;
    if (current_ < best_) {
      const double saved =
          merge ? crossover_.merge(order, best_order_, dist_, epsilon_, merged_) : 0.0;
      if (saved > 0.0) {
        record_best(merged_, current_ - saved);
      } else {
        current_exact_ = record_best(order, current_);
      }
    } else if (merge) {
      const double saved = crossover_.merge(best_order_, order, dist_, epsilon_, merged_);
      if (saved > 0.0) record_best(merged_, best_ - saved);
    }
  }

  // A tour over twins shorter than the best one by the search's sums
  // becomes the best one; its exact length is the evaluation's, and only a
  // tour that is exactly shorter replaces the best state. Returns that
  // exact length.
  double record_best(const std::vector<City>& twins, double length) {
    best_order_ = twins;
    best_ = length;
    std::vector<City> state = asymmetric_order(twins, first_city_);
    const double value = evaluation_.eval(state);
    if (value < best_value_) {
      best_value_ = value;
      best_state_.swap(state);
    }
    return value;
  }
  void record_best(const std::vector<City>& twins) {
    record_best(twins, search_.length() - n_ * dist_.twin);
  }

  // The evaluation's length of the current tour, read once per tour kept;
  // only between iterations, when the search holds that tour.
  double exact_current() {
    if (!current_exact_)
      current_exact_ = evaluation_.eval(asymmetric_order(search_.tour().order(), first_city_));
    return *current_exact_;
  }

  // Within a descent the search holds a tour in the making: a progress
  // report shows the current tour's exact length if it is known, and waits
  // for the descent's end otherwise (a kick's descent is short; the first
  // one starts from the problem's tour, whose length is known).
  bool keep_descending() {
    frame_.tick_deferred(
        best_value_, [this] { return current_exact_; }, iteration_);
    if (until_check_-- != 0) return true;
    until_check_ = kCitiesPerTerminationCheck;
    return termination_.keep_running();
  }

  std::uint32_t usable_span(std::uint32_t span) const {
    return std::max<std::uint32_t>(1, std::min(span, (n_ - 2) / 3));
  }

  std::uint32_t kick_span() {
    if (!some_long_) return all_long_ ? long_span_ : short_span_;
    return random_.below(kShareSteps) < long_below_ ? long_span_ : short_span_;
  }

  void hand_back() {
    problem_.assign_state(State(best_state_));
    problem_.set_best();
  }

  ArrayProblem& problem_;
  const Evaluation& evaluation_;
  const IteratedLocalSearchOptions options_;
  Xoshiro128pp& random_;
  TerminationFunction& termination_;
  RunFrame& frame_;
  const std::uint32_t n_;
  const double* table_;
  const TwinDistance dist_;
  const std::shared_ptr<const NeighborLists> lists_;
  // Lengths by the search's sums, in the asymmetric tour's terms.
  double current_;
  // The current tour's length by the evaluation, when known.
  std::optional<double> current_exact_;
  const double epsilon_;
  TourSearch<TwinDistance> search_;
  const std::uint32_t short_span_, long_span_;
  bool all_long_ = false, some_long_ = false;
  std::uint32_t long_below_ = 0;
  WorseMargin margin_;
  double best_;
  // The best state and its value by the evaluation.
  double best_value_;
  const City first_city_;
  std::vector<City> best_state_;
  std::vector<City> best_order_;
  std::vector<double> shortest_out_;
  PartitionCrossover crossover_;
  std::vector<City> merged_;
  const std::uint64_t merge_gap_;
  std::uint64_t next_merge_ = 0;
  const std::uint64_t shake_after_, shake_kicks_;
  std::uint64_t since_best_ = 0, shake_left_ = 0;
  std::uint64_t iteration_ = 0;
  std::uint32_t until_check_ = 0;
};

}  // namespace vornik::ils
