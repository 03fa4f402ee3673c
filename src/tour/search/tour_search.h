// Local search on a symmetric tour over candidate lists, driven by a queue
// of cities whose surroundings changed (don't-look bits). For each city it
// tries, in this order, the first move that shortens the tour of: 2-opt,
// Or-opt (segments of one to three cities), sequential 3-opt (going on to
// sequential 4-opt where switched on) and, where switched on, chains of
// sequential steps (Lin-Kernighan moves); each operator is a unit of its
// own. The kick is a double bridge local to one city. `Dist` is any cheap
// accessor with `double operator()(City, City) const`.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/interruption.h"
#include "problem/rng.h"
#include "tour/array_tour.h"
#include "tour/search/chain.h"
#include "tour/search/kick.h"
#include "tour/search/or_opt.h"
#include "tour/search/search_view.h"
#include "tour/search/three_opt.h"
#include "tour/search/tour_move.h"
#include "tour/search/tour_search_settings.h"
#include "tour/search/two_opt.h"
#include "tour/segment_tour.h"

namespace vornik::tour {

// The operators a descent tries, each set holding the one before: 2-opt and
// Or-opt; those and 3-opt (4-opt where switched on); all (chains too, where
// switched on).
enum class TourMoves { two_and_or_opt, up_to_three_opt, all };

// `Tour` is ArrayTour<Dist> or, for large tours, SegmentTour<Dist>.
template <class Dist, class Tour = ArrayTour<Dist>>
class TourSearch {
 public:
  // `candidates` holds `k` cities per city with stride `stride`; `epsilon`
  // is the least gain that counts, so rounding noise cannot make moves cycle.
  TourSearch(Dist dist, const City* candidates, std::uint32_t stride, std::uint32_t k,
             double epsilon, const TourSearchSettings& settings = {})
      : dist_(dist),
        candidates_(candidates),
        stride_(stride),
        k_(k),
        epsilon_(epsilon),
        settings_(settings),
        chain_(0, settings.chain_breadth),
        tour_(dist) {
    configure();
  }

  // Single settings, for tests (see TourSearchSettings).
  void set_breadth(std::uint32_t third, std::uint32_t fifth) {
    settings_.third_breadth = third;
    settings_.fifth_breadth = fifth;
    configure();
  }
  void set_deep_breadth(std::uint32_t third, std::uint32_t fifth, std::uint32_t seventh) {
    settings_.deep_third = third;
    settings_.deep_fifth = fifth;
    settings_.deep_seventh = seventh;
    configure();
  }
  void set_chain_depth(std::uint32_t depth) {
    settings_.chain_depth = depth;
    configure();
  }
  void set_kick_draws(std::uint32_t draws) {
    settings_.kick_draws = draws;
    configure();
  }
  void set_ranked_by_distance(bool on) {
    settings_.ranked_by_distance = on;
    configure();
  }

  // Switches to other candidate lists (same layout as in the constructor);
  // the next load() reads their distances.
  void use_candidates(const City* candidates, std::uint32_t stride, std::uint32_t k,
                      bool ranked_by_distance) {
    candidates_ = candidates;
    stride_ = stride;
    k_ = k;
    settings_.ranked_by_distance = ranked_by_distance;
    candidate_distances_.clear();
    configure();
  }

  void load(const std::vector<City>& order) {
    tour_.assign(order);
    const std::uint32_t n = tour_.size();
    // Distances to the candidates are read in every scan; over points each
    // one would cost a square root, so they are worked out once.
    // (With no candidates at all, the shortest counts as 0.)
    if (candidate_distances_.size() != std::size_t{n} * k_ || shortest_candidate_.size() != n) {
      candidate_distances_.resize(std::size_t{n} * k_);
      shortest_candidate_.assign(n, 0.0);
      for (City c = 0; c < n; ++c) {
        interruption_point_at(c);
        const City* list = candidates_ + std::size_t{c} * stride_;
        double* row = candidate_distances_.data() + std::size_t{c} * k_;
        for (std::uint32_t r = 0; r < k_; ++r) row[r] = dist_(c, list[r]);
        if (k_ > 0) shortest_candidate_[c] = *std::min_element(row, row + k_);
      }
    }
    queued_.assign(n, 0);
    queue_.assign(n, 0);
    head_ = tail_ = count_ = 0;
  }

  Tour& tour() { return tour_; }
  const Tour& tour() const { return tour_; }

  // Summed along the tour from at(0), in the array's order.
  double length() const {
    const std::uint32_t n = tour_.size();
    double sum = 0.0;
    City c = tour_.at(0);
    for (std::uint32_t p = 0; p + 1 < n; ++p) {
      const City next = tour_.next(c);
      sum = sum + dist_(c, next);
      c = next;
    }
    return sum + dist_(c, tour_.at(0));
  }

  // Along the tour from at(0).
  void queue_all() {
    City c = tour_.at(0);
    for (std::uint32_t p = 0; p < tour_.size(); ++p, c = tour_.next(c)) push(c);
  }

  // Applies improving moves until no queued city has one, or until
  // `keep_going()` (asked before each city) says no; returns the total gain
  // (old length minus new length).
  template <class KeepGoing>
  double descend(KeepGoing&& keep_going) {
    double gain = 0.0;
    while (count_ > 0 && keep_going()) {
      const City a = pop();
      gain += improve(a);
    }
    return gain;
  }

  // descend() with only the operators up to `moves` (see TourMoves): a
  // cheaper pass over a poor tour, for a run that may not have the time
  // for a full descent over all of it.
  template <TourMoves moves, class KeepGoing>
  double descend_with(KeepGoing&& keep_going) {
    double gain = 0.0;
    while (count_ > 0 && keep_going()) {
      const City a = pop();
      gain += improve_with<moves>(a);
    }
    return gain;
  }
  double descend() {
    return descend([] { return true; });
  }

  // descend() after kick(), which made the tour `kick_cost` longer. Most
  // descents after a kick only take it back; this one stops as soon as the
  // kick's four edges are back and the moves have earned exactly its cost,
  // so the tour before the kick is back, rather than scan every queued city
  // again to confirm what was already a local optimum.
  template <class KeepGoing>
  double descend_after_kick(KeepGoing&& keep_going, double kick_cost) {
    double gain = 0.0;
    while (count_ > 0 && keep_going()) {
      gain += improve(pop());
      if (std::fabs(gain - kick_cost) <= epsilon_ && kick_taken_back()) {
        while (count_ > 0) pop();
        break;
      }
    }
    return gain;
  }

  // A double bridge (see kick.h) after a city chosen by kick_start, each
  // segment of 1 to `span` cities. Returns the change of length. Needs
  // n >= 3 * span + 2.
  double kick(Xoshiro128pp& random, std::uint32_t span) {
    const SearchView<Dist, Tour> v = view();
    const City a = kick_start(v, random, kick_draws_, shortest_candidate_.data());
    const std::uint32_t len_b = 1 + random.below(span);
    const std::uint32_t len_c = 1 + random.below(span);
    const std::uint32_t len_d = 1 + random.below(span);
    const Kick k = double_bridge(v, a, len_b, len_c, len_d);
    std::copy(k.removed, k.removed + 4, kick_edges_);
    make(k.move);
    return k.cost;
  }

  // The double bridge after city a with segments of the given lengths, for
  // a caller that picks them itself (the asymmetric run keeps each city
  // beside its twin). Returns the change of length.
  double kick_at(City a, std::uint32_t len_b, std::uint32_t len_c, std::uint32_t len_d) {
    const Kick k = double_bridge(view(), a, len_b, len_c, len_d);
    std::copy(k.removed, k.removed + 4, kick_edges_);
    make(k.move);
    return k.cost;
  }

  void commit() { tour_.commit(); }
  // Restores the tour of the last commit and empties the queue.
  void rollback() {
    tour_.rollback();
    while (count_ > 0) pop();
  }

 private:
  SearchView<Dist, Tour> view() const {
    return {tour_, dist_,    candidates_, stride_, candidate_distances_.data(),
            k_,    epsilon_, by_distance_};
  }

  // The settings cut to the candidates there are.
  void configure() {
    three_ = {std::min(k_, settings_.third_breadth), std::min(k_, settings_.fifth_breadth),
              std::min(k_, settings_.deep_third), std::min(k_, settings_.deep_fifth),
              std::min(k_, settings_.deep_seventh)};
    const std::uint32_t chain_breadth[3] = {std::min(k_, settings_.chain_breadth[0]),
                                            std::min(k_, settings_.chain_breadth[1]),
                                            std::min(k_, settings_.chain_breadth[2])};
    chain_ = Chain(settings_.chain_depth, chain_breadth);
    kick_draws_ = std::max<std::uint32_t>(1, settings_.kick_draws);
    by_distance_ = settings_.ranked_by_distance;
  }

  // Makes a move an operator found and queues its ends; returns its gain.
  double make(const TourMove& move) {
    make_move(tour_, move);
    for (std::uint32_t i = 0; i < move.ends; ++i) push(move.end[i]);
    return move.gain;
  }

  // The first improving move found around city a, made; its gain or 0.
  double improve(City a) { return improve_with<TourMoves::all>(a); }

  // improve() with the operators up to `moves`.
  template <TourMoves moves>
  double improve_with(City a) {
    const SearchView<Dist, Tour> v = view();
    for (bool forward : {true, false})
      if (const TourMove m = two_opt(v, a, forward)) return make(m);
    for (std::uint32_t len = 1; len <= 3; ++len)
      for (bool forward : {true, false})
        if (const TourMove m = or_opt(v, a, forward, len)) return make(m);
    if constexpr (moves == TourMoves::two_and_or_opt) return 0.0;
    for (bool forward : {true, false})
      if (const TourMove m = three_opt(v, a, forward, three_)) return make(m);
    if constexpr (moves == TourMoves::up_to_three_opt) return 0.0;
    if (chain_.depth() > 1) {
      for (bool forward : {true, false}) {
        const double g = chain_.try_from(tour_, v, a, forward);
        if (g > 0.0) {
          for (std::uint32_t i = 0; i < chain_.ends_count(); ++i) push(chain_.ends()[i]);
          return g;
        }
      }
    }
    return 0.0;
  }

  // Whether the edges the last kick removed are all tour edges again.
  bool kick_taken_back() const {
    for (const auto& [x, y] : kick_edges_)
      if (tour_.next(x) != y && tour_.prev(x) != y) return false;
    return true;
  }

  void push(City c) {
    if (queued_[c]) return;
    queued_[c] = 1;
    queue_[tail_] = c;
    tail_ = tail_ + 1 == queue_.size() ? 0 : tail_ + 1;
    ++count_;
  }
  City pop() {
    const City c = queue_[head_];
    head_ = head_ + 1 == queue_.size() ? 0 : head_ + 1;
    --count_;
    queued_[c] = 0;
    return c;
  }

  Dist dist_;
  const City* candidates_;
  std::uint32_t stride_;
  std::uint32_t k_;
  double epsilon_;
  TourSearchSettings settings_;
  // settings_ as the operators read them.
  ThreeOptBreadth three_ = {};
  Chain chain_;
  std::uint32_t kick_draws_ = 1;
  bool by_distance_ = true;
  std::pair<City, City> kick_edges_[4] = {};
  Tour tour_;
  std::vector<double> candidate_distances_;
  // The shortest of each city's candidate edges.
  std::vector<double> shortest_candidate_;
  std::vector<std::uint8_t> queued_;
  std::vector<City> queue_;
  std::uint32_t head_ = 0, tail_ = 0, count_ = 0;
};

}  // namespace vornik::tour
