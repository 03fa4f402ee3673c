// Helpers for the tests of single tour-search operators: a tour over a
// distance table with complete candidate lists, viewed as the operators see
// it, and the plain-way checks of what a move did to the tour.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tour/array_tour.h"
#include "tour/search/search_view.h"
#include "tour/search/tour_move.h"
#include "tour_test_support.h"

namespace vornik::tour_testing {

using tour::ArrayTour;
using tour::SearchView;
using tour::TourMove;

using Edge = std::pair<City, City>;

inline Edge edge(City a, City b) { return {std::min(a, b), std::max(a, b)}; }

inline std::multiset<Edge> edges_of(const std::vector<City>& t) {
  std::multiset<Edge> out;
  for (std::size_t k = 0; k < t.size(); ++k) out.insert(edge(t[k], t[(k + 1) % t.size()]));
  return out;
}

// Whether the edges form one cycle through all n cities.
inline bool one_cycle(const std::multiset<Edge>& edges, std::uint32_t n) {
  if (edges.size() != n) return false;
  std::vector<std::vector<City>> next(n);
  for (const auto& [a, b] : edges) {
    next[a].push_back(b);
    next[b].push_back(a);
  }
  for (const auto& x : next)
    if (x.size() != 2) return false;
  City prev = 0, at = next[0][0];
  std::uint32_t steps = 1;
  while (at != 0) {
    const City go = next[at][0] == prev ? next[at][1] : next[at][0];
    prev = at;
    at = go;
    ++steps;
  }
  return steps == n;
}

// The edges after removing `removed` and adding `added` to `edges`.
inline std::multiset<Edge> exchanged(std::multiset<Edge> edges, const std::vector<Edge>& removed,
                                     const std::vector<Edge>& added) {
  for (const Edge& e : removed) {
    const auto at = edges.find(edge(e.first, e.second));
    if (at == edges.end()) return {};
    edges.erase(at);
  }
  for (const Edge& e : added) edges.insert(edge(e.first, e.second));
  return edges;
}

// The sequential move with ends t[0..2k): removes (t0, t1), (t2, t3), ...,
// adds (t1, t2), (t3, t4), ..., (t2k-1, t0).
inline std::multiset<Edge> sequential(const std::multiset<Edge>& edges,
                                      const std::vector<City>& t) {
  std::vector<Edge> removed, added;
  for (std::size_t i = 0; i < t.size(); i += 2) removed.push_back({t[i], t[i + 1]});
  for (std::size_t i = 1; i < t.size(); i += 2) added.push_back({t[i], t[(i + 1) % t.size()]});
  return exchanged(edges, removed, added);
}

// A tour over table `d` with every other city as a candidate, nearest first,
// and the view the operators take of it.
struct OperatorBench {
  OperatorBench(const OperatorBench&) = delete;
  OperatorBench(OperatorBench&&) = delete;
  explicit OperatorBench(Matrix table, const std::vector<City>& order, double epsilon = 1e-9)
      : d(std::move(table)), n(static_cast<std::uint32_t>(d.size())), tour(TableDistance{&d}) {
    lists = full_lists(d);
    for (City c = 0; c < n; ++c)
      for (std::uint32_t r = 0; r + 1 < n; ++r)
        distances.push_back(d[c][lists[std::size_t{c} * (n - 1) + r]]);
    tour.assign(order);
    eps = epsilon;
  }

  SearchView<TableDistance> view() const {
    return {tour, TableDistance{&d}, lists.data(), n - 1, distances.data(), n - 1, eps, true};
  }
  double length() const { return tour_length(d, tour.order()); }

  // Makes the move; checks that its gain is what the tour lost, that it
  // changed the edges to `expected`, and that every city whose neighbours
  // changed is among its ends (those the search queues again). With
  // `undo`, the tour is then put back.
  void make_and_check(const TourMove& move, const std::multiset<Edge>& expected,
                      bool undo = false) {
    const std::vector<City> before = tour.order();
    const double length_before = length();
    tour::make_move(tour, move);
    EXPECT_NEAR(length_before - length(), move.gain, 1e-9);
    EXPECT_EQ(edges_of(tour.order()), expected);
    expect_ends_cover(before, move.end, move.ends);
    if (undo) tour.assign(before);
  }

  // Every city whose two neighbours differ between `before` and the tour
  // now is listed in ends[0..count).
  void expect_ends_cover(const std::vector<City>& before, const City* ends, std::uint32_t count) {
    std::vector<std::set<City>> was(n), is(n);
    const std::vector<City>& now = tour.order();
    for (std::uint32_t k = 0; k < n; ++k) {
      was[before[k]] = {before[(k + 1) % n], before[(k + n - 1) % n]};
      is[now[k]] = {now[(k + 1) % n], now[(k + n - 1) % n]};
    }
    for (City c = 0; c < n; ++c) {
      if (was[c] != is[c]) {
        EXPECT_NE(std::find(ends, ends + count, c), ends + count) << c;
      }
    }
  }

  Matrix d;
  std::uint32_t n;
  std::vector<City> lists;
  std::vector<double> distances;
  ArrayTour<TableDistance> tour;
  double eps;
};

// Whether the removed edges (t0, t1), (t2, t3), ... are tour edges and the
// partial gains before the closing edge stay above epsilon: what every
// sequential move of the search must be.
inline void expect_sequential(const OperatorBench& bench, const std::vector<City>& t) {
  const std::multiset<Edge> edges = edges_of(bench.tour.order());
  double g = 0.0;
  for (std::size_t i = 0; i < t.size(); i += 2) {
    EXPECT_EQ(edges.count(edge(t[i], t[i + 1])), 1u) << i;
    g += bench.d[t[i]][t[i + 1]];
    if (i + 2 == t.size()) break;
    g -= bench.d[t[i + 1]][t[i + 2]];
    EXPECT_GT(g, bench.eps) << i;
  }
}

// Random tours over random plane instances of n cities, for the brute-force
// references: `check(bench)` runs on each.
template <class Check>
void over_random_tours(std::uint32_t n, std::uint32_t instances, Check&& check) {
  std::mt19937_64 rng(n * 7919 + instances);
  for (std::uint32_t i = 0; i < instances; ++i) {
    std::vector<City> order(n);
    std::iota(order.begin(), order.end(), City{0});
    std::shuffle(order.begin(), order.end(), rng);
    OperatorBench bench(random_plane(rng, n), order);
    check(bench);
  }
}

// Points on a line at the given x: distances |x_a - x_b|.
inline Matrix line(const std::vector<double>& x) {
  Matrix d(x.size(), std::vector<double>(x.size(), 0.0));
  for (std::size_t a = 0; a < x.size(); ++a)
    for (std::size_t b = 0; b < x.size(); ++b) d[a][b] = std::fabs(x[a] - x[b]);
  return d;
}

}  // namespace vornik::tour_testing
