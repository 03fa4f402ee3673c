// A Lin-Kernighan move built from sequential steps of up to four exchanges.
// Where no single move from (t1, t2) shortens the tour, the step that leaves
// the most gain open and still gives a single cycle is made, and the search
// goes on from the edge it added to t1 as though that edge were the first
// removed, for up to `depth` steps. No step removes an edge an earlier step
// added. The first closing that shortens the tour is kept; otherwise every
// step is undone. Unlike the other operators, a chain changes the tour while
// it looks: each step is found on the tour the steps before it left.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "tour/search/search_view.h"
#include "tour/sequential_reconnect.h"

namespace vornik::tour {

class Chain {
 public:
  // Edges a step removes at most, and the most steps a chain takes.
  static constexpr std::uint32_t kStepEdges = 4;
  static constexpr std::uint32_t kMaxDepth = 8;

  // `breadth[i]`: the candidates a step tries for the edge it adds after its
  // (i + 1)-th removed edge; the deepest level multiplies the work of those
  // above it.
  Chain(std::uint32_t depth, const std::uint32_t (&breadth)[kStepEdges - 1])
      : depth_(std::min(depth, kMaxDepth)), breadth_{breadth[0], breadth[1], breadth[2]} {}

  std::uint32_t depth() const { return depth_; }

  // Tries a chain from edge (t1, step(t1, forward)) of `tour`, which `v`
  // views. Returns its gain, with the chain made, or 0 with the tour as it
  // was; after a gain, ends() are the cities whose surroundings changed.
  template <class Dist, class Tour>
  double try_from(Tour& tour, const SearchView<Dist, Tour>& v, City t1, bool forward) {
    const std::size_t mark = tour.mark();
    City t2 = tour.step(t1, forward);
    double open = tour.step_length(t1, forward);
    ends_[0] = t1;
    ends_[1] = t2;
    ends_count_ = 2;
    double gain = 0.0;
    for (std::uint32_t level = 0; level < depth_; ++level) {
      const Step& step = find_step(v, t1, t2, open);
      // A last step that does not close to a shorter tour would only be undone.
      if (step.edges == 0 || (!step.closes && level + 1 == depth_)) break;
      const City* t = step.ends;
      make_step(tour, step.edges, t);
      for (std::uint32_t i = 2; i < 2 * step.edges; ++i) ends_[ends_count_++] = t[i];
      for (std::uint32_t e = 1; e < step.edges; ++e)
        added_[added_count_++] = {t[2 * e - 1], t[2 * e]};
      if (step.closes) {
        gain = step.gain;
        break;
      }
      t2 = t[2 * step.edges - 1];
      open = step.open;
    }
    added_count_ = 0;
    if (gain == 0.0) tour.rollback_to(mark);
    return gain;
  }

  // The cities to queue after a chain: t1, the first t2, then the ends each
  // step added, in order.
  const City* ends() const { return ends_; }
  std::uint32_t ends_count() const { return ends_count_; }

 private:
  // A step of a chain, found by find_step: it removes `edges` edges
  // (ends[0], ends[1]), (ends[2], ends[3]), ..., adds (ends[1], ends[2]),
  // (ends[3], ends[4]), ..., and closes with (ends[2 * edges - 1], ends[0]).
  struct Step {
    std::uint32_t edges = 0;  // 0: no step
    bool closes = false;      // closing it shortens the tour
    City ends[2 * kStepEdges] = {};
    double open = 0.0;  // gain before the closing edge is paid
    double gain = 0.0;  // gain of the closed tour
  };

  // A chain's step from edge (t1, t2), `g0` the gain with it removed: add an
  // edge from the last end to one of its first candidates, remove either
  // tour edge there, and so on, every partial gain positive, up to
  // kStepEdges removed edges, none removed twice and none that the chain
  // added. Returns the first closing of 3 or 4 removed edges that shortens
  // the tour and leaves one cycle; failing that, the single cycle of 4
  // removed edges with the largest gain before its closing edge.
  template <class Dist, class Tour>
  const Step& find_step(const SearchView<Dist, Tour>& v, City t1, City t2, double g0) {
    step_ = Step{};
    scratch_[0] = t1;
    scratch_[1] = t2;
    extend_step(v, 1, g0);
    return step_;
  }

  // Extends the step in scratch_, which has `removed` edges and gain `g`;
  // true once a closing that shortens the tour is in step_.
  template <class Dist, class Tour>
  bool extend_step(const SearchView<Dist, Tour>& v, std::uint32_t removed, double g) {
    const Tour& tour = v.tour;
    const City t1 = scratch_[0];
    const City from = scratch_[2 * removed - 1];
    const City* list = v.candidates_of(from);
    const double* dist = v.distances_of(from);
    const City from_next = tour.next(from), from_prev = tour.prev(from);
    const std::uint32_t edges = removed + 1;
    for (std::uint32_t r = 0; r < breadth_[removed - 1]; ++r) {
      const City x = list[r];
      const double g1 = g - dist[r];
      if (v.spent(g1)) {
        if (v.by_distance) break;
        continue;
      }
      if (x == t1 || x == from_next || x == from_prev) continue;
      for (bool side : {true, false}) {
        const City y = tour.step(x, side);
        if (removed_in_step(removed, x, y) || added_in_chain(x, y)) continue;
        const double g2 = g1 + tour.step_length(x, side);
        scratch_[2 * removed] = x;
        scratch_[2 * removed + 1] = y;
        if (y != t1 && edges >= 3) {
          const double gain = g2 - v.d(y, t1);
          const bool closes = v.pays(gain);
          if ((closes || (edges == kStepEdges && g2 > step_.open)) &&
              closes_to_one_cycle(tour, edges, scratch_)) {
            step_.edges = edges;
            step_.closes = closes;
            std::copy(scratch_, scratch_ + 2 * edges, step_.ends);
            step_.open = g2;
            step_.gain = gain;
            if (closes) return true;
          }
        }
        if (edges < kStepEdges && extend_step(v, edges, g2)) return true;
      }
    }
    return false;
  }

  bool removed_in_step(std::uint32_t removed, City a, City b) const {
    for (std::uint32_t e = 0; e < removed; ++e)
      if (same_edge(a, b, scratch_[2 * e], scratch_[2 * e + 1])) return true;
    return false;
  }

  bool added_in_chain(City a, City b) const {
    for (std::uint32_t i = 0; i < added_count_; ++i)
      if (same_edge(a, b, added_[i].first, added_[i].second)) return true;
    return false;
  }

  template <class Tour>
  static bool closes_to_one_cycle(const Tour& tour, std::uint32_t edges, const City* t) {
    auto none = [](City, City, City, City) {};
    return edges == 3 ? sequential_exchanges<3>(tour, t, none, false)
                      : sequential_exchanges<4>(tour, t, none, false);
  }

  // Makes a step of 3 or 4 removed edges that closes to one cycle.
  template <class Tour>
  static void make_step(Tour& tour, std::uint32_t edges, const City* t) {
    if (edges == 3) {
      reconnect_sequential<3>(tour, t);
    } else {
      reconnect_sequential<4>(tour, t);
    }
  }

  std::uint32_t depth_;
  std::uint32_t breadth_[kStepEdges - 1];
  // t1, the first t2 and the ends of each step past its first edge; the
  // edges the steps added; the step being extended and the step found.
  City ends_[2 + (2 * kStepEdges - 2) * kMaxDepth] = {};
  std::uint32_t ends_count_ = 0;
  std::pair<City, City> added_[(kStepEdges - 1) * kMaxDepth];
  std::uint32_t added_count_ = 0;
  City scratch_[2 * kStepEdges] = {};
  Step step_;
};

}  // namespace vornik::tour
