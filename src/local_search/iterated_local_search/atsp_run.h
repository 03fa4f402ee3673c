// One run of the iterated local search on an asymmetric tour. The tour is
// searched as a symmetric tour over twins (tour/twin_tour.h) by the tour
// search of symmetric tours, whose moves over twins are exactly the
// direction-keeping moves of the asymmetric tour (a reversal would join two
// entries or two exits). Kicks are double bridges that cut crossing edges
// only, so every kept tour maps back to an asymmetric one. The run is the
// symmetric tour's run (tour_run.h) of the kind TwinTours: kick, descend,
// keep or roll back, merge into the best tour, shake a walk that stays in
// one basin. Every value the log reports is the evaluation's own, of the
// asymmetric tour read from the problem's first city.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/iterated_local_search/tour_run.h"
#include "local_search/run_frame.h"
#include "problem/array_problem.h"
#include "problem/rng.h"
#include "tour/array_tour.h"
#include "tour/neighbor_lists.h"
#include "tour/twin_tour.h"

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

// Small asymmetric instances hold deep basins far apart: ftv38's walks
// settle at 1532 from four starts in five, 19 of 39 edges away from the
// optimum 1530, and kicks and shakes then take 5,000 to 50,000 kicks to
// leave it, while a walk from a random tour reaches 1530 within 300 kicks
// one time in six. So a run starts with up to 16 walks, each from a random
// tour (the first from the problem's) until 2 n kicks find nothing shorter
// than its own best, and goes on from the best tour, which has taken over
// the walks' shorter stretches; the walks have 2000 kicks in all, a few
// milliseconds, which a large instance spends on its first walk as before
// (bench/atsp/README.md).
constexpr std::uint32_t kAsymmetricStartWalks = 16;
constexpr double kAsymmetricWalkStall = 2.0;
constexpr std::uint64_t kAsymmetricStartWalkKicks = 2000;

inline IteratedLocalSearchOptions asymmetric_options(IteratedLocalSearchOptions options) {
  options.four_opt = false;
  options.chain_depth = 0;
  options.worse_margin = 0.0;
  options.shake_after = kAsymmetricShakeAfter;
  options.shake_kicks = kAsymmetricShakeKicks;
  return options;
}

// An asymmetric tour searched over its twins: the search's sums are the
// asymmetric length plus n twin edges, and every tour that becomes the best
// one is measured again by the evaluation, whose values the log reports.
class TwinTours {
 public:
  static constexpr bool kCanStage = false;
  static constexpr bool kShakeFromBest = false;
  static constexpr std::uint32_t kStartWalks = kAsymmetricStartWalks;
  static constexpr double kWalkStall = kAsymmetricWalkStall;
  static constexpr std::uint64_t kStartWalkKicks = kAsymmetricStartWalkKicks;

  // `twins`: the evaluation's twin edge and lists for the options;
  // `current`: the length of the problem's tour.
  TwinTours(ArrayProblem& problem, const TwinLists& twins, double current)
      : problem_(problem),
        evaluation_(problem.evaluation()),
        n_(problem.size()),
        dist_{evaluation_.distance_table().distance, n_, twins.twin},
        lists_(twins.lists),
        current_exact_(current),
        best_value_(current),
        first_city_(problem.state()[0]),
        best_state_(problem.state()),
        start_(twin_order(problem.state())) {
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
  }

  static IteratedLocalSearchOptions options(const IteratedLocalSearchOptions& options) {
    return asymmetric_options(options);
  }
  TwinDistance dist() const { return dist_; }
  std::shared_ptr<const NeighborLists> lists(CandidateRule, std::uint32_t) const { return lists_; }
  // Each list holds the city's twin and its candidates: all are searched.
  static std::uint32_t searched_neighbors(std::uint32_t, const NeighborLists& lists) {
    return lists.k;
  }
  const std::vector<City>& start_order() const { return start_; }
  double length_offset() const { return n_ * dist_.twin; }

  // A double bridge whose four cut edges and three segments keep every
  // city beside its twin; its change of length.
  template <class Search, class Span>
  double kick(Search& search, Xoshiro128pp& random, std::uint32_t draws, Span span) {
    const auto& tour = search.tour();
    auto way_out = [&](City c) {
      const City exit = n_ + c;
      const City next = tour.next(exit);
      return next == c ? tour.prev(exit) : next;
    };
    City c = random.below(n_);
    if (draws > 1) {
      double excess = dist_(n_ + c, way_out(c)) - shortest_out_[c];
      for (std::uint32_t draw = 1; draw < draws; ++draw) {
        const City other = random.below(n_);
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
    const std::uint32_t len = span();
    const std::uint32_t len_b = 2 * (1 + random.below(len));
    const std::uint32_t len_c = 2 * (1 + random.below(len));
    const std::uint32_t len_d = 2 * (1 + random.below(len));
    return search.kick_at(a, len_b, len_c, len_d);
  }

  void current_changed() { current_exact_.reset(); }
  // A random tour over twins.
  void random_order(Xoshiro128pp& random, std::vector<City>& twins) const {
    std::vector<City> order(n_);
    for (City c = 0; c < n_; ++c) order[c] = c;
    for (City c = n_; c > 1; --c) std::swap(order[c - 1], order[random.below(c)]);
    twins = twin_order(order);
  }

  // The best tour over twins, shorter than the one before by the search's
  // sums, has its exact length measured; only a tour that is exactly
  // shorter replaces the best state.
  void best_changed(const std::vector<City>& twins, bool is_current) {
    std::vector<City> state = asymmetric_order(twins, first_city_);
    const double value = evaluation_.eval(state);
    if (value < best_value_) {
      best_value_ = value;
      best_state_.swap(state);
    }
    if (is_current) current_exact_ = value;
  }
  double reported_best(double) const { return best_value_; }

  // Between iterations the tour is the current one: its exact length is
  // read when a report is due and not known yet.
  template <class Search>
  void tick(RunFrame& frame, double, double, std::uint64_t iteration, const Search& search) {
    frame.tick_deferred(
        best_value_, [&] { return std::optional<double>(exact_current(search)); }, iteration);
  }
  // Within a descent the search holds a tour in the making: a progress
  // report shows the current tour's exact length if it is known, and waits
  // for the descent's end otherwise (a kick's descent is short; the first
  // one starts from the problem's tour, whose length is known).
  void tick_in_descent(RunFrame& frame, double, double, std::uint64_t iteration) {
    frame.tick_deferred(
        best_value_, [this] { return current_exact_; }, iteration);
  }
  template <class Search>
  void write(RunFrame& frame, double, double, std::uint64_t iteration, const Search& search) {
    frame.write(best_value_, exact_current(search), iteration);
  }

  void hand_back(const std::vector<City>&) {
    problem_.assign_state(State(best_state_));
    problem_.set_best();
  }

 private:
  // The evaluation's length of the current tour, read once per tour kept;
  // only between iterations, when the search holds that tour.
  template <class Search>
  double exact_current(const Search& search) {
    if (!current_exact_)
      current_exact_ = evaluation_.eval(asymmetric_order(search.tour().order(), first_city_));
    return *current_exact_;
  }

  ArrayProblem& problem_;
  const Evaluation& evaluation_;
  const std::uint32_t n_;
  const TwinDistance dist_;
  const std::shared_ptr<const NeighborLists> lists_;
  // The current tour's length by the evaluation, when known.
  std::optional<double> current_exact_;
  // The best state and its value by the evaluation.
  double best_value_;
  const City first_city_;
  std::vector<City> best_state_;
  const std::vector<City> start_;
  std::vector<double> shortest_out_;
};

using AtspRun = TourRun<TwinDistance, ArrayTour<TwinDistance>, TwinTours>;

}  // namespace vornik::ils
