// Local search on a symmetric tour over candidate lists: first-improvement
// 2-opt, Or-opt (segments of one to three cities, either orientation),
// sequential 3-opt and, when switched on, sequential 4-opt and chains of
// sequential steps of up to four exchanges (Lin-Kernighan moves), driven by
// a queue of cities whose surroundings changed (don't-look bits), and a kick
// that reverses the order of three short neighbouring segments. `Dist` is
// any cheap accessor with `double operator()(City, City) const`.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "problem/rng.h"
#include "tour/array_tour.h"
#include "tour/sequential_reconnect.h"

namespace vornik::ils {

template <class Dist>
class TourSearch {
 public:
  // `candidates` holds `k` cities per city with stride `stride`; `epsilon`
  // is the least gain that counts, so rounding noise cannot make moves cycle.
  TourSearch(Dist dist, const City* candidates, std::uint32_t stride, std::uint32_t k,
             double epsilon)
      : dist_(dist),
        candidates_(candidates),
        stride_(stride),
        k_(k),
        epsilon_(epsilon),
        tour_(dist) {}

  // How many candidates the 3-opt step tries for its first and second added
  // edge (at most k).
  void set_breadth(std::uint32_t third, std::uint32_t fifth) {
    third_breadth_ = std::min(k_, third);
    fifth_breadth_ = std::min(k_, fifth);
  }

  // Candidates tried for t3, t5 and t7 by the sequential 4-opt step (zero:
  // none); t3 and t5 are also bounded by the 3-opt breadth.
  void set_deep_breadth(std::uint32_t third, std::uint32_t fifth, std::uint32_t seventh) {
    deep_third_ = std::min(k_, third);
    deep_fifth_ = std::min(k_, fifth);
    deep_seventh_ = std::min(k_, seventh);
  }

  // How many steps a chain may string together where no single move
  // shortens the tour (zero or one: no chains).
  void set_chain_depth(std::uint32_t depth) { chain_depth_ = std::min(depth, kMaxChain); }

  // How many random cities a kick draws: it starts at the one whose edge to
  // its successor is the longest beyond its shortest candidate edge (one:
  // wherever the draw falls).
  void set_kick_draws(std::uint32_t draws) { kick_draws_ = std::max<std::uint32_t>(1, draws); }

  // Whether each candidate list runs from the nearest city outwards (the
  // default): a scan then stops at the first candidate too far to gain;
  // lists in any other order are read to their end.
  void set_ranked_by_distance(bool on) { by_distance_ = on; }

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
        for (std::uint32_t r = 0; r < k_; ++r)
          candidate_distances_[std::size_t{c} * k_ + r] = d(c, candidates(c)[r]);
        const double* row = candidate_distances(c);
        if (k_ > 0) shortest_candidate_[c] = *std::min_element(row, row + k_);
      }
    }
    queued_.assign(n, 0);
    queue_.assign(n, 0);
    head_ = tail_ = count_ = 0;
  }

  ArrayTour<Dist>& tour() { return tour_; }
  const ArrayTour<Dist>& tour() const { return tour_; }

  double length() const {
    const std::uint32_t n = tour_.size();
    double sum = 0.0;
    for (std::uint32_t p = 0; p + 1 < n; ++p) sum = sum + dist_(tour_.at(p), tour_.at(p + 1));
    return sum + dist_(tour_.at(n - 1), tour_.at(0));
  }

  void queue_all() {
    for (std::uint32_t p = 0; p < tour_.size(); ++p) push(tour_.at(p));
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

  // Double bridge local to a random city (see set_kick_draws): the three
  // segments B, C, D that follow it, each of 1 to `span` cities, come back
  // in the order D C B, each kept in its direction. Two of the four changed
  // edges form one alternating cycle and two another, so no sequential move
  // undoes it. Returns the change of length. Needs n >= 3 * span + 2.
  double kick(Xoshiro128pp& random, std::uint32_t span) {
    const std::uint32_t n = tour_.size();
    City a = tour_.at(random.below(n));
    // A tour edge much longer than its city's shortest candidate edge marks
    // where the tour most likely has room to improve.
    if (kick_draws_ > 1) {
      auto excess_of = [&](City c) { return tour_.step_length(c, true) - shortest_candidate_[c]; };
      double excess = excess_of(a);
      for (std::uint32_t draw = 1; draw < kick_draws_; ++draw) {
        const City other = tour_.at(random.below(n));
        const double other_excess = excess_of(other);
        if (other_excess > excess) {
          a = other;
          excess = other_excess;
        }
      }
    }
    const std::uint32_t len_b = 1 + random.below(span);
    const std::uint32_t len_c = 1 + random.below(span);
    const std::uint32_t len_d = 1 + random.below(span);
    const std::uint32_t p = tour_.pos(a);
    auto at = [&](std::uint32_t offset) {
      const std::uint32_t q = p + offset;
      return tour_.at(q >= n ? q - n : q);
    };
    const City b1 = at(1), b2 = at(len_b);
    const City c1 = at(len_b + 1), c2 = at(len_b + len_c);
    const City d1 = at(len_b + len_c + 1), d2 = at(len_b + len_c + len_d);
    const City e = at(len_b + len_c + len_d + 1);
    const double before = d(a, b1) + d(b2, c1) + d(c2, d1) + d(d2, e);
    const double after = d(a, d1) + d(d2, c1) + d(c2, b1) + d(b2, e);
    kick_edges_[0] = {a, b1};
    kick_edges_[1] = {b2, c1};
    kick_edges_[2] = {c2, d1};
    kick_edges_[3] = {d2, e};
    tour_.exchange(a, b1, d2, e);                   // a D' C' B' e
    if (len_d > 1) tour_.exchange(a, d2, d1, c2);   // a D C' B' e
    if (len_c > 1) tour_.exchange(d2, c2, c1, b2);  // a D C B' e
    if (len_b > 1) tour_.exchange(c2, b2, b1, e);   // a D C B e
    for (City x : {a, b1, b2, c1, c2, d1, d2, e}) push(x);
    return after - before;
  }

  void commit() { tour_.commit(); }
  // Restores the tour of the last commit and empties the queue.
  void rollback() {
    tour_.rollback();
    while (count_ > 0) pop();
  }

 private:
  // Edges a chain's step removes at most, and the candidates it tries for
  // the edge it adds after the first, second and third removed edge: the
  // deepest level multiplies the work of those above it.
  static constexpr std::uint32_t kChainStepEdges = 4;
  static constexpr std::uint32_t kChainBreadth[kChainStepEdges - 1] = {5, 5, 3};

  double d(City a, City b) const { return dist_(a, b); }
  const City* candidates(City c) const { return candidates_ + std::size_t{c} * stride_; }
  // d(c, candidates(c)[r]) at index r.
  const double* candidate_distances(City c) const {
    return candidate_distances_.data() + std::size_t{c} * k_;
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

  // The first improving move found around city a, applied; its gain or 0.
  double improve(City a) {
    for (bool forward : {true, false}) {
      const double g = two_opt(a, forward);
      if (g > 0.0) return g;
    }
    for (std::uint32_t len = 1; len <= 3; ++len) {
      for (bool forward : {true, false}) {
        const double g = or_opt(a, forward, len);
        if (g > 0.0) return g;
      }
    }
    for (bool forward : {true, false}) {
      const double g = three_opt(a, forward);
      if (g > 0.0) return g;
    }
    if (chain_depth_ > 1) {
      for (bool forward : {true, false}) {
        const double g = chain_move(a, forward);
        if (g > 0.0) return g;
      }
    }
    return 0.0;
  }

  // A Lin-Kernighan move built from sequential steps of up to four
  // exchanges. Where no single move from (t1, t2) shortens the tour, the
  // step that leaves the most gain open and still gives a single cycle is
  // made, and the search goes on from the edge it added to t1 as though that
  // edge were the first removed, for up to chain_depth_ steps. No step
  // removes an edge an earlier step added. The first closing that shortens
  // the tour is kept; otherwise every step is undone.
  double chain_move(City t1, bool forward) {
    const std::size_t mark = tour_.mark();
    City t2 = tour_.step(t1, forward);
    double open = tour_.step_length(t1, forward);
    const City first_t2 = t2;
    std::uint32_t ends = 0;
    double gain = 0.0;
    for (std::uint32_t level = 0; level < chain_depth_; ++level) {
      const ChainStep& step = chain_step(t1, t2, open);
      // A last step that does not close to a shorter tour would only be undone.
      if (step.edges == 0 || (!step.closes && level + 1 == chain_depth_)) break;
      const City* t = step.ends;
      reconnect_step(step.edges, t, true);
      for (std::uint32_t i = 2; i < 2 * step.edges; ++i) chain_ends_[ends++] = t[i];
      for (std::uint32_t e = 1; e < step.edges; ++e)
        added_[chain_added_++] = {t[2 * e - 1], t[2 * e]};
      if (step.closes) {
        push(t1);
        push(first_t2);
        for (std::uint32_t i = 0; i < ends; ++i) push(chain_ends_[i]);
        gain = step.gain;
        break;
      }
      t2 = t[2 * step.edges - 1];
      open = step.open;
    }
    chain_added_ = 0;
    if (gain == 0.0) tour_.rollback_to(mark);
    return gain;
  }

  // A step of a chain, found by chain_step: it removes `edges` edges
  // (ends[0], ends[1]), (ends[2], ends[3]), ..., adds (ends[1], ends[2]),
  // (ends[3], ends[4]), ..., and closes with (ends[2 * edges - 1], ends[0]).
  struct ChainStep {
    std::uint32_t edges = 0;  // 0: no step
    bool closes = false;      // closing it shortens the tour
    City ends[2 * kChainStepEdges] = {};
    double open = 0.0;  // gain before the closing edge is paid
    double gain = 0.0;  // gain of the closed tour
  };

  // A chain's step from edge (t1, t2), `g0` the gain with it removed: add an
  // edge from the last end to one of its first candidates, remove either
  // tour edge there, and so on, every partial gain positive, up to
  // kChainStepEdges removed edges, none removed twice and none that the
  // chain added. Returns the first closing of 3 or 4 removed edges that
  // shortens the tour and leaves one cycle; failing that, the single cycle
  // of 4 removed edges with the largest gain before its closing edge.
  const ChainStep& chain_step(City t1, City t2, double g0) {
    step_ = ChainStep{};
    scratch_[0] = t1;
    scratch_[1] = t2;
    extend_step(1, g0);
    return step_;
  }

  // Extends the step in scratch_, which has `removed` edges and gain `g`;
  // true once a closing that shortens the tour is in step_.
  bool extend_step(std::uint32_t removed, double g) {
    const City t1 = scratch_[0];
    const City from = scratch_[2 * removed - 1];
    const City* list = candidates(from);
    const double* dist = candidate_distances(from);
    const City from_next = tour_.next(from), from_prev = tour_.prev(from);
    const std::uint32_t edges = removed + 1;
    for (std::uint32_t r = 0; r < chain_breadth_[removed - 1]; ++r) {
      const City x = list[r];
      const double g1 = g - dist[r];
      if (g1 <= epsilon_) {
        if (by_distance_) break;
        continue;
      }
      if (x == t1 || x == from_next || x == from_prev) continue;
      for (bool side : {true, false}) {
        const City y = tour_.step(x, side);
        if (removed_in_step(removed, x, y) || added_in_chain(x, y)) continue;
        const double g2 = g1 + tour_.step_length(x, side);
        scratch_[2 * removed] = x;
        scratch_[2 * removed + 1] = y;
        if (y != t1 && edges >= 3) {
          const double gain = g2 - d(y, t1);
          const bool closes = gain > epsilon_;
          if ((closes || (edges == kChainStepEdges && g2 > step_.open)) &&
              reconnect_step(edges, scratch_, false)) {
            step_.edges = edges;
            step_.closes = closes;
            std::copy(scratch_, scratch_ + 2 * edges, step_.ends);
            step_.open = g2;
            step_.gain = gain;
            if (closes) return true;
          }
        }
        if (edges < kChainStepEdges && extend_step(edges, g2)) return true;
      }
    }
    return false;
  }

  bool removed_in_step(std::uint32_t removed, City a, City b) const {
    for (std::uint32_t e = 0; e < removed; ++e)
      if (same_edge(a, b, scratch_[2 * e], scratch_[2 * e + 1])) return true;
    return false;
  }

  // reconnect_sequential for a chain's step of 3 or 4 removed edges.
  bool reconnect_step(std::uint32_t edges, const City* t, bool apply) {
    return edges == 3 ? reconnect_sequential<3>(tour_, t, apply)
                      : reconnect_sequential<4>(tour_, t, apply);
  }

  // Sequential 3-opt from edge (t1, t2), t2 the neighbour of t1 in
  // direction `forward`: add (t2, t3) for a candidate t3, remove (t3, t4) for
  // either neighbour t4, add (t4, t5) for a candidate t5, remove (t5, t6) for
  // either neighbour t6 and close with (t6, t1). Every partial gain must stay
  // positive; the first closing that shortens the tour and leaves one cycle
  // is applied. A choice of t3..t6 that does not close goes one level deeper
  // at once (see close_four), which costs only that level rather than a
  // second walk through the first two; a 4-opt move found there is made at
  // once. Returns the gain made, or 0.
  double three_opt(City t1, bool forward) {
    const City t2 = tour_.step(t1, forward);
    const double g0 = tour_.step_length(t1, forward);
    const City t2_other = tour_.step(t2, forward);
    const City t1_other = tour_.step(t1, !forward);
    const City* list2 = candidates(t2);
    const double* dist2 = candidate_distances(t2);
    for (std::uint32_t r = 0; r < third_breadth_; ++r) {
      const City t3 = list2[r];
      const double g1 = g0 - dist2[r];
      if (g1 <= epsilon_) {
        if (by_distance_) break;
        continue;
      }
      if (t3 == t1 || t3 == t2_other) continue;
      for (bool side : {true, false}) {
        const City t4 = tour_.step(t3, side);
        if (t4 == t2) continue;
        const double g1_open = g1 + tour_.step_length(t3, side);
        const City t4_other = tour_.step(t4, side);
        const City* list4 = candidates(t4);
        const double* dist4 = candidate_distances(t4);
        for (std::uint32_t q = 0; q < fifth_breadth_; ++q) {
          const City t5 = list4[q];
          const double g2 = g1_open - dist4[q];
          if (g2 <= epsilon_) {
            if (by_distance_) break;
            continue;
          }
          if (t5 == t3 || t5 == t4_other || t5 == t1) continue;
          for (bool side5 : {true, false}) {
            const City t6 = tour_.step(t5, side5);
            if (t6 == t1 || same_edge(t5, t6, t1, t2) || same_edge(t5, t6, t3, t4)) continue;
            const double g2_open = g2 + tour_.step_length(t5, side5);
            const double gain = g2_open - d(t6, t1);
            if (t6 != t1_other && gain > epsilon_) {
              const City ends[6] = {t1, t2, t3, t4, t5, t6};
              if (reconnect_sequential<3>(tour_, ends)) {
                for (City x : ends) push(x);
                return gain;
              }
            }
            if (r < deep_third_ && q < deep_fifth_) {
              const double g = close_four(t1, t2, t3, t4, t5, t6, g2_open);
              if (g > 0.0) return g;
            }
          }
        }
      }
    }
    return 0.0;
  }

  bool added_in_chain(City a, City b) const {
    for (std::uint32_t i = 0; i < chain_added_; ++i)
      if (same_edge(a, b, added_[i].first, added_[i].second)) return true;
    return false;
  }

  // The last level of the 4-opt step: (t1, t2), (t3, t4), (t5, t6) removed,
  // (t2, t3), (t4, t5) added, `g2_open` the gain so far.
  double close_four(City t1, City t2, City t3, City t4, City t5, City t6, double g2_open) {
    if (t6 == t1) return 0.0;
    const City* list6 = candidates(t6);
    const double* dist6 = candidate_distances(t6);
    for (std::uint32_t w = 0; w < deep_seventh_; ++w) {
      const City t7 = list6[w];
      const double g3 = g2_open - dist6[w];
      if (g3 <= epsilon_) {
        if (by_distance_) break;
        continue;
      }
      if (t7 == t5 || t7 == t1) continue;
      for (bool side7 : {true, false}) {
        const City t8 = tour_.step(t7, side7);
        if (t8 == t1 || same_edge(t7, t8, t1, t2) || same_edge(t7, t8, t3, t4) ||
            same_edge(t7, t8, t5, t6))
          continue;
        const double gain = g3 + tour_.step_length(t7, side7) - d(t8, t1);
        if (gain <= epsilon_) continue;
        const City ends[8] = {t1, t2, t3, t4, t5, t6, t7, t8};
        if (!reconnect_sequential<4>(tour_, ends)) continue;
        for (City x : ends) push(x);
        return gain;
      }
    }
    return 0.0;
  }

  static bool same_edge(City a, City b, City c, City e) {
    return (a == c && b == e) || (a == e && b == c);
  }

  // Removes (a, b) and (c, e), adds (a, c) and (b, e), with b and e the
  // neighbours of a and c in direction `forward`.
  double two_opt(City a, bool forward) {
    const City b = tour_.step(a, forward);
    const double d_ab = tour_.step_length(a, forward);
    const City* list = candidates(a);
    const double* dist = candidate_distances(a);
    for (std::uint32_t r = 0; r < k_; ++r) {
      const City c = list[r];
      const double g1 = d_ab - dist[r];
      if (g1 <= epsilon_) {
        if (by_distance_) break;
        continue;
      }
      const City e = tour_.step(c, forward);
      if (c == b || e == a) continue;
      const double gain = g1 + tour_.step_length(c, forward) - d(b, e);
      if (gain > epsilon_) {
        tour_.exchange(a, b, c, e);
        push(a);
        push(b);
        push(c);
        push(e);
        return gain;
      }
    }
    return 0.0;
  }

  // Moves the segment of `len` cities that starts at a and runs away from
  // p = a's neighbour in direction `forward`, to sit between a candidate c
  // of a and one of c's neighbours v, with a next to c.
  double or_opt(City a, bool forward, std::uint32_t len) {
    const std::uint32_t n = tour_.size();
    if (n < len + 4) return 0.0;
    const City p = tour_.step(a, forward);
    City seg[3] = {a, a, a};
    for (std::uint32_t l = 1; l < len; ++l) seg[l] = tour_.step(seg[l - 1], !forward);
    const City last = seg[len - 1];
    const City nx = tour_.step(last, !forward);
    const double d_pa = tour_.step_length(a, forward);
    const double removal = d_pa + tour_.step_length(last, !forward) - d(p, nx);
    if (removal <= epsilon_) return 0.0;
    auto outside = [&](City x) { return x != seg[0] && x != seg[1] && x != seg[2] && x != p; };
    const City* list = candidates(a);
    const double* dist = candidate_distances(a);
    for (std::uint32_t r = 0; r < k_; ++r) {
      const City c = list[r];
      const double d_ac = dist[r];
      if (d_pa - d_ac <= epsilon_) {
        if (by_distance_) break;
        continue;
      }
      if (!outside(c)) continue;
      for (bool side : {true, false}) {
        const City v = tour_.step(c, side);
        if (!outside(v)) continue;
        const double gain = removal + tour_.step_length(c, side) - d_ac - d(last, v);
        if (gain > epsilon_) {
          move_segment(p, a, last, nx, c, v, forward);
          for (City x : {p, a, last, nx, c, v}) push(x);
          return gain;
        }
      }
    }
    return 0.0;
  }

  // Or-opt by two or three reversals. The tour runs p, first..last, nx in
  // direction !forward; the segment goes between c and v with first next to
  // c and last next to v.
  void move_segment(City p, City first, City last, City nx, City c, City v, bool forward) {
    // Order the target edge as (u, w) with w after u in the segment's
    // direction of travel.
    const bool c_leads = tour_.step(c, !forward) == v;
    const City u = c_leads ? c : v;
    const City w = c_leads ? v : c;
    tour_.exchange(p, first, u, w);                                   // p u .. nx last .. first w
    if (u != nx) tour_.exchange(p, u, nx, last);                      // p nx .. u last .. first w
    if (c_leads && first != last) tour_.exchange(u, last, first, w);  // u first .. last w
  }

  // Candidates tried for t3 and for t5 in a 3-opt move: the deeper level
  // multiplies the work, and the nearest few hold nearly all improvements.
  static constexpr std::uint32_t kThirdBreadth = 10;
  static constexpr std::uint32_t kFifthBreadth = 6;
  static constexpr std::uint32_t kMaxChain = 8;

  Dist dist_;
  const City* candidates_;
  std::uint32_t stride_;
  std::uint32_t k_;
  std::uint32_t third_breadth_ = std::min(k_, kThirdBreadth);
  std::uint32_t fifth_breadth_ = std::min(k_, kFifthBreadth);
  std::uint32_t deep_third_ = 0, deep_fifth_ = 0, deep_seventh_ = 0;
  std::uint32_t chain_depth_ = 0;
  std::uint32_t chain_breadth_[kChainStepEdges - 1] = {std::min(k_, kChainBreadth[0]),
                                                       std::min(k_, kChainBreadth[1]),
                                                       std::min(k_, kChainBreadth[2])};
  // The ends of each step of the chain being built past its first edge, the
  // edges its steps added, the step being extended and the step found.
  City chain_ends_[(2 * kChainStepEdges - 2) * kMaxChain] = {};
  std::pair<City, City> added_[(kChainStepEdges - 1) * kMaxChain];
  std::uint32_t chain_added_ = 0;
  City scratch_[2 * kChainStepEdges] = {};
  ChainStep step_;
  std::pair<City, City> kick_edges_[4] = {};
  std::uint32_t kick_draws_ = 1;
  double epsilon_;
  bool by_distance_ = true;
  ArrayTour<Dist> tour_;
  std::vector<double> candidate_distances_;
  // The shortest of each city's candidate edges.
  std::vector<double> shortest_candidate_;
  std::vector<std::uint8_t> queued_;
  std::vector<City> queue_;
  std::uint32_t head_ = 0, tail_ = 0, count_ = 0;
};

}  // namespace vornik::ils
