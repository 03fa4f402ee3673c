// The kind of tour run (tour_run.h) that searches the problem's own tour:
// its lists, its kicks and the hand-back of the best tour.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/run_frame.h"
#include "problem/array_problem.h"
#include "problem/rng.h"
#include "tour/array_tour.h"
#include "tour/neighbor_lists.h"

namespace vornik::ils {

// The driver runs on the tour layer's tours, lists and operators.
using namespace vornik::tour;

// The problem's tour in the numbering the run searches.
inline std::vector<City> searched_order(const State& state, const RenumberedPoints* renumbered) {
  std::vector<City> order(state.begin(), state.end());
  if (renumbered != nullptr)
    for (City& c : order) c = renumbered->internal_of[c];
  return order;
}

// The problem's own tour, searched in the user's numbering or, with
// `renumbered`, in a renumbering of it: every length the search sums is the
// tour's length, and the best tour goes back to the problem as it is.
template <class Dist>
class PlainTours {
 public:
  // A staged run starts on the quadrant lists (staged_candidates).
  static constexpr bool kCanStage = true;
  // A shake starts from the best tour.
  static constexpr bool kShakeFromBest = true;
  // No start walks (TourRun::start_walk): one walk from the problem's tour.
  static constexpr std::uint32_t kStartWalks = 0;
  static constexpr double kWalkStall = 0.0;
  static constexpr std::uint64_t kStartWalkKicks = 0;
  void random_order(Xoshiro128pp&, std::vector<City>&) {}

  // With `renumbered`, `dist` measures the renumbered cities.
  PlainTours(ArrayProblem& problem, Dist dist, const RenumberedPoints* renumbered = nullptr)
      : problem_(problem),
        renumbered_(renumbered),
        lists_from_(renumbered ? *renumbered->evaluation : problem.evaluation()),
        dist_(dist),
        start_(searched_order(problem.state(), renumbered)),
        first_city_(start_[0]) {}

  static IteratedLocalSearchOptions options(const IteratedLocalSearchOptions& options) {
    return options;
  }
  Dist dist() const { return dist_; }
  std::shared_ptr<const NeighborLists> lists(CandidateRule rule, std::uint32_t neighbors) const {
    return candidate_lists(lists_from_, rule, neighbors);
  }
  static std::uint32_t searched_neighbors(std::uint32_t neighbors, const NeighborLists& lists) {
    return std::min(neighbors, lists.k);
  }
  // The tour the run starts from, in the searched numbering.
  const std::vector<City>& start_order() const { return start_; }
  // What the search's sums add to the tour's length.
  static double length_offset() { return 0.0; }

  // A kick of the tour search's own; its change of length.
  template <class Search, class Span>
  double kick(Search& search, Xoshiro128pp& random, std::uint32_t, Span span) {
    return search.kick(random, span());
  }

  // The search has committed a tour other than the one before.
  void current_changed() {}
  // The run's best tour has become `order`; `is_current`: it is the tour the
  // search holds.
  void best_changed(const std::vector<City>&, bool) {}
  // The best length the log reports for the run's best, `best`.
  static double reported_best(double best) { return best; }

  template <class Search>
  void tick(RunFrame& frame, double best, double current, std::uint64_t iteration, const Search&) {
    frame.tick(best, current, iteration);
  }
  void tick_in_descent(RunFrame& frame, double best, double current, std::uint64_t iteration) {
    frame.tick(best, current, iteration);
  }
  template <class Search>
  void write(RunFrame& frame, double best, double current, std::uint64_t iteration, const Search&) {
    frame.write(best, current, iteration);
  }

  // The best tour, read from the city the problem's tour had first, in the
  // direction that keeps it.
  void hand_back(const std::vector<City>& best_order) {
    const std::size_t n = best_order.size();
    const std::size_t at = static_cast<std::size_t>(
        std::find(best_order.begin(), best_order.end(), first_city_) - best_order.begin());
    State out(n);
    for (std::size_t k = 0; k < n; ++k) {
      const City c = best_order[(at + k) % n];
      out[k] = renumbered_ != nullptr ? renumbered_->user_of[c] : c;
    }
    problem_.assign_state(std::move(out));
    problem_.set_best();
  }

 private:
  ArrayProblem& problem_;
  const RenumberedPoints* const renumbered_;
  const Evaluation& lists_from_;
  const Dist dist_;
  const std::vector<City> start_;
  const City first_city_;
};

}  // namespace vornik::ils
