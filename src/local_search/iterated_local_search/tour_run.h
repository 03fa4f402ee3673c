// One run of the iterated local search on a tour: descend once, then kick,
// descend and accept or roll back until the termination stops it, merging
// the current tour's shorter stretches into the best one. The tour search
// (tour/search/) holds the tour; the problem gets the best tour back at the
// end, and also when the run is interrupted. What differs between the
// problem's own tour (PlainTours, plain_tours.h) and an asymmetric tour searched
// over twins (TwinTours, atsp_run.h) is the run's kind: its lists, kicks,
// reports and hand-back.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "local_search/iterated_local_search/build_watch.h"
#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/iterated_local_search/plain_tours.h"
#include "local_search/iterated_local_search/tour_run_settings.h"
#include "local_search/run_frame.h"
#include "problem/array_problem.h"
#include "problem/rng.h"
#include "tour/neighbor_lists.h"
#include "tour/partition_crossover.h"
#include "tour/search/tour_search.h"
#include "tour/worse_margin.h"

namespace vornik::ils {

// The driver runs on the tour layer's tours, lists and operators.
using namespace vornik::tour;

// Cities a descent examines between two readings of the termination.
constexpr std::uint32_t kCitiesPerTerminationCheck = 255;
// Merges of the current tour into the best one are at least n / this many
// kicks apart: a merge reads every city, so that keeps merging a small part
// of a run on any size, while a 2000-city tour still merges nearly every
// kept change (bench/tour_merge.md).
constexpr std::uint32_t kMergeGapDivisor = 64;
// Resolution of the share of long kicks.
constexpr std::uint32_t kShareSteps = 1u << 16;

// `Tour`: ArrayTour<Dist> or SegmentTour<Dist>. `Kind`: PlainTours<Dist>
// or TwinTours (atsp_run.h).
template <class Dist, class Tour, class Kind = PlainTours<Dist>>
class TourRun {
 public:
  // `frame` has started: `current` is the length of the problem's tour.
  TourRun(ArrayProblem& problem, Kind kind, const IteratedLocalSearchOptions& options,
          Xoshiro128pp& random, TerminationFunction& termination, RunFrame& frame, double current)
      : problem_(problem),
        kind_(std::move(kind)),
        dist_(kind_.dist()),
        options_(Kind::options(options)),
        random_(random),
        termination_(termination),
        frame_(frame),
        n_(problem.size()),
        staged_(Kind::kCanStage &&
                staged_candidates(n_, options_.candidates, termination.seconds_left())),
        lists_(kind_.lists(staged_ ? CandidateRule::Quadrant : options_.candidates,
                           options_.neighbors)),
        current_(current),
        // A gain must beat the rounding error of the few distances it adds
        // up, so that no sequence of moves can cycle; gains below a
        // billionth of the start tour's mean edge are noise too.
        epsilon_(std::max(std::isfinite(current) ? 1e-9 * std::fabs(current) / n_ : 0.0,
                          1e-12 * lists_->distance_bound)),
        search_(dist_, lists_->cities.data(), lists_->k,
                Kind::searched_neighbors(options_.neighbors, *lists_), epsilon_,
                tour_search_settings(options_, lists_->by_distance)),
        short_span_(usable_span(options_.kick_span)),
        long_span_(usable_span(options_.long_kick_span)),
        margin_(options_.worse_margin, options_.worse_rate),
        best_(current),
        best_order_(kind_.start_order()),
        merge_gap_(n_ / kMergeGapDivisor),
        shake_after_(static_cast<std::uint64_t>(options_.shake_after * n_)),
        shake_kicks_(static_cast<std::uint64_t>(options_.shake_kicks * n_)) {
    search_.load(best_order_);
    // A share of 0 or 1 draws nothing, so that either gives the same kicks
    // as a single span.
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
        if (walks_left_ > 0 && iteration_ >= start_kicks_) end_start_walks();
        const bool restart = walks_left_ > 0 && since_walk_best_ > walk_stall_;
        const bool kicked = descended && !restart;
        const double candidate = restart ? start_walk() : kicked ? kick() : descend();
        descended = true;
        accept(candidate, kicked);
        if (!kicked && staged_ && !use_final_lists()) break;
        termination_.check_new_variable(candidate);
        termination_.iteration_done();
        ++iteration_;
        kind_.tick(frame_, best_, current_, iteration_, search_);
      }
    } catch (...) {
      // Interrupted inside a descent: the tour reached is kept when it is
      // shorter than the best one.
      const double reached = search_.length() - kind_.length_offset();
      if (reached < best_) {
        best_order_ = search_.tour().order();
        best_ = reached;
        kind_.best_changed(best_order_, false);
      }
      kind_.hand_back(best_order_);
      throw;
    }
    kind_.hand_back(best_order_);
    const double end = problem_.eval();
    return frame_.finish(end, end, iteration_);
  }

 private:
  // The first descent, from the problem's tour; the length reached. A
  // staged run may end before a full descent has been over the whole tour:
  // a pass without chains goes over it first (see staged_first_pass).
  double descend() {
    double gain = 0.0;
    if (staged_first_pass(staged_, options_.chain_depth)) {
      search_.queue_all();
      gain = search_.template descend_with<TourMoves::up_to_three_opt>(
          [this] { return keep_descending(); });
    }
    search_.queue_all();
    return current_ - gain - search_.descend([this] { return keep_descending(); });
  }

  // After the first descent of a staged run: the run's own candidate lists
  // take over, and the tour descends again over them. False when the
  // termination stopped the build (the tour reached stays).
  bool use_final_lists() {
    staged_ = false;
    if (!termination_.keep_running()) return true;
    std::shared_ptr<const NeighborLists> lists;
    BuildWatch watch(frame_, termination_, best_);
    if (!watch.run([&] { lists = kind_.lists(options_.candidates, options_.neighbors); }))
      return false;
    lists_ = std::move(lists);
    search_.use_candidates(lists_->cities.data(), lists_->k,
                           Kind::searched_neighbors(options_.neighbors, *lists_),
                           lists_->by_distance);
    const std::vector<City> order = search_.tour().order();
    search_.load(order);
    accept(descend(), false);
    return true;
  }

  // A kind with start walks begins with several walks, each from a random
  // tour (the first from the problem's) until it stalls, whose shorter
  // stretches the best tour takes over as a walk's kept tours go (merge);
  // after them the main walk goes on from the best tour. The next walk, or
  // the main one; the length its first descent reaches.
  double start_walk() {
    --walks_left_;
    if (walks_left_ == 0) {
      search_.load(best_order_);
      current_ = best_;
    } else {
      kind_.random_order(random_, walk_order_);
      search_.load(walk_order_);
      current_ = search_.length() - kind_.length_offset();
    }
    kind_.current_changed();
    walk_best_ = current_;
    since_walk_best_ = 0;
    since_best_ = 0;
    return descend();
  }

  // The start walks' kicks are spent: a run that has restarted goes on from
  // the best tour, one that has not simply goes on.
  void end_start_walks() {
    if (walks_left_ == Kind::kStartWalks) {
      walks_left_ = 0;
    } else {
      walks_left_ = 1;
      since_walk_best_ = walk_stall_ + 1;
    }
  }

  // A kick and the descent after it; the length reached.
  double kick() {
    const double kick_cost =
        kind_.kick(search_, random_, options_.kick_draws, [this] { return kick_span(); });
    return current_ + kick_cost -
           search_.descend_after_kick([this] { return keep_descending(); }, kick_cost);
  }

  // Keeps the tour the descent reached or returns to the one before the
  // kick. A tour no longer than before is kept; a longer one within the
  // margin too, and any during a shake.
  void accept(double candidate, bool kicked) {
    const double best_before = kind_.reported_best(best_);
    // A walk that has found no shorter tour for long sits in one basin: a
    // shake keeps the next kicks whatever they cost, and the walk goes on
    // from there; the best tour stays, and takes over what the walk finds
    // later. The shake starts from the best tour: a walk left to itself
    // settles a little above it (fnl4461: 0.05 to 0.1 % for minutes), and
    // shaking it there only moves it about that level (bench/tour_shake.md).
    const bool shake = shake_left_ == 0 && shake_after_ > 0 && since_best_ > shake_after_;
    if (shake) {
      shake_left_ = shake_kicks_;
      since_best_ = 0;
    }
    const bool shaken = shake_left_ > 0;
    if (shaken) --shake_left_;
    // The margin times the best tour's length over n: that fraction of its
    // mean edge.
    const bool kept_longer =
        candidate > current_ && candidate - current_ < margin_.value() * best_ / n_;
    if (kicked) margin_.record(kept_longer);
    // A shake keeps a longer tour, but never one whose length is no number
    // to compare (an infinite edge, or a NaN): the walk could not leave it.
    if (candidate <= current_ || kept_longer || (shaken && std::isfinite(candidate))) {
      search_.commit();
      kind_.current_changed();
      const bool moved = candidate != current_;
      current_ = candidate;
      if (moved) merge();
    } else {
      search_.rollback();
    }
    if (Kind::kShakeFromBest && shake && best_ < current_) {
      search_.load(best_order_);
      current_ = best_;
    }
    if (current_ < walk_best_) {
      walk_best_ = current_;
      since_walk_best_ = 0;
    } else {
      ++since_walk_best_;
    }
    if (kind_.reported_best(best_) < best_before) {
      kind_.write(frame_, best_, current_, iteration_, search_);
      since_best_ = 0;
    } else {
      ++since_best_;
    }
  }

  // Brings the best tour up to date with the current one, which has just
  // changed. The current tour may have walked to a longer one and found,
  // since, a shorter path through some stretch than the best tour has: the
  // best tour takes such stretches over (bench/tour_merge.md).
  void merge() {
    const bool merge = options_.merge_best && iteration_ >= next_merge_;
    if (merge) next_merge_ = iteration_ + merge_gap_;
    // Read only where it is used: on a segment tour that costs O(n).
    if (current_ >= best_ && !merge) return;
    const std::vector<City>& order = search_.tour().order();
    if (current_ < best_) {
      // The current tour with the best one's shorter stretches.
      const double saved =
          merge ? crossover_.merge(order, best_order_, dist_, epsilon_, merged_) : 0.0;
      best_ = current_ - saved;
      if (saved > 0.0) {
        best_order_.swap(merged_);
        kind_.best_changed(best_order_, false);
      } else {
        best_order_ = order;
        kind_.best_changed(best_order_, true);
      }
    } else if (merge) {
      const double saved = crossover_.merge(best_order_, order, dist_, epsilon_, merged_);
      if (saved > 0.0) {
        best_ -= saved;
        best_order_.swap(merged_);
        kind_.best_changed(best_order_, false);
      }
    }
  }

  // A descent from a poor tour can take seconds on a large instance: it
  // ticks the run control for every city it examines and reads the
  // termination every so often, so an interruption or a time limit is heard
  // within it.
  bool keep_descending() {
    kind_.tick_in_descent(frame_, best_, current_, iteration_);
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

  ArrayProblem& problem_;
  Kind kind_;
  const Dist dist_;
  const IteratedLocalSearchOptions options_;
  Xoshiro128pp& random_;
  TerminationFunction& termination_;
  RunFrame& frame_;
  const std::uint32_t n_;
  bool staged_;
  std::shared_ptr<const NeighborLists> lists_;
  // Lengths by the search's sums, less the kind's length_offset.
  double current_;
  const double epsilon_;
  TourSearch<Dist, Tour> search_;
  const std::uint32_t short_span_, long_span_;
  bool all_long_ = false, some_long_ = false;
  std::uint32_t long_below_ = 0;
  WorseMargin margin_;
  double best_;
  // Kept tours may be longer than the best one, which is copied aside.
  std::vector<City> best_order_;
  PartitionCrossover crossover_;
  std::vector<City> merged_;
  const std::uint64_t merge_gap_;
  std::uint64_t next_merge_ = 0;
  const std::uint64_t shake_after_, shake_kicks_;
  std::uint64_t since_best_ = 0, shake_left_ = 0;
  std::uint64_t iteration_ = 0;
  std::uint32_t until_check_ = 0;
  // The start walks: how many are left (the last one, the main walk from
  // the best tour), the kicks without a shorter tour that end one, the
  // kicks they have in all, the walk's best length and the kicks since.
  std::uint32_t walks_left_ = Kind::kStartWalks;
  const std::uint64_t walk_stall_ = static_cast<std::uint64_t>(Kind::kWalkStall * n_);
  const std::uint64_t start_kicks_ = Kind::kStartWalkKicks;
  double walk_best_ = best_;
  std::uint64_t since_walk_best_ = 0;
  std::vector<City> walk_order_;
};

}  // namespace vornik::ils
