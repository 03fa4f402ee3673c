#include "tour/neighbor_lists.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>

#include "common/all_finite.h"
#include "common/failure.h"
#include "common/interruption.h"
#include "problem/evaluation.h"
#include "tour/candidate_cache.h"
#include "tour/candidate_graph.h"
#include "tour/hilbert_order.h"
#include "tour/nearest_neighbours.h"
#include "tour/one_tree.h"
#include "tour/quadrant_neighbours.h"
#include "tour/spread_neighbours.h"

namespace vornik {
namespace {

// Every other city ranked by its distance from each city: O(n^2 log k).
std::shared_ptr<const NeighborLists> from_matrix(const Evaluation& e, std::uint32_t k) {
  const std::uint32_t n = e.size();
  const double* d = e.distance_table().distance;
  auto lists = std::make_shared<NeighborLists>();
  lists->k = k;
  lists->cities.resize(std::size_t{n} * k);
  std::vector<std::pair<double, std::uint32_t>> row(n > 0 ? n - 1 : 0);
  double bound = 0.0;
  for (std::uint32_t c = 0; c < n; ++c) {
    interruption_point();
    const double* dc = d + std::size_t{c} * n;
    std::size_t m = 0;
    for (std::uint32_t x = 0; x < n; ++x) {
      if (x == c) continue;
      row[m++] = {dc[x], x};
      if (std::isfinite(dc[x])) bound = std::max(bound, std::fabs(dc[x]));
    }
    // NaN distances rank last, so they never crowd out real neighbours.
    auto nearer = [](const auto& a, const auto& b) {
      const bool a_nan = a.first != a.first, b_nan = b.first != b.first;
      if (a_nan != b_nan) return b_nan;
      if (!a_nan && a.first != b.first) return a.first < b.first;
      return a.second < b.second;
    };
    std::partial_sort(row.begin(), row.begin() + k, row.end(), nearer);
    for (std::uint32_t r = 0; r < k; ++r) lists->cities[std::size_t{c} * k + r] = row[r].second;
  }
  lists->distance_bound = bound;
  return lists;
}

// No rule's distance exceeds the sum of the coordinate ranges plus one for
// rounding up; a great-circle distance stays below half the circumference.
double point_distance_bound(PointRule rule, std::span<const double> points) {
  if (rule == PointRule::Geo) return 6378.388 * std::numbers::pi + 1.0;
  const std::size_t dim = point_dimension(rule);
  double bound = 1.0;
  for (std::size_t axis = 0; axis < dim; ++axis) {
    double lo = 0.0, hi = 0.0;
    for (std::size_t p = axis; p < points.size(); p += dim) {
      lo = p == axis ? points[p] : std::min(lo, points[p]);
      hi = p == axis ? points[p] : std::max(hi, points[p]);
    }
    bound += hi - lo;
  }
  return bound;
}

std::shared_ptr<const NeighborLists> from_points(const Evaluation& e, std::uint32_t k) {
  auto lists = std::make_shared<NeighborLists>();
  lists->k = k;
  const PointsView v = e.points();
  lists->cities = nearest_neighbours(v.rule, v.points, k);
  lists->distance_bound = point_distance_bound(v.rule, v.points);
  return lists;
}

// Subgradient steps that raise the 1-tree bound before the alpha values are
// read, and the nearest cities per city whose edges the 1-trees may use.
constexpr std::uint32_t kAlphaSteps = 50;
constexpr std::uint32_t kAlphaSuperset = 12;
// Above this many cities the steps share a budget of kAlphaSteps steps at
// this size, down to kFewestAlphaSteps: each step is a spanning tree of every
// city, and over a million cities 50 of them took 45 s, while 10 give lists
// whose first descent ends 0.15 % longer (bench/scale/results.md).
constexpr std::uint32_t kAlphaStepsBudgetCities = 200000;
constexpr std::uint32_t kFewestAlphaSteps = 10;

std::uint32_t alpha_steps(std::uint32_t n) {
  if (n <= kAlphaStepsBudgetCities) return kAlphaSteps;
  const std::uint64_t shared = std::uint64_t{kAlphaSteps} * kAlphaStepsBudgetCities / n;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(kFewestAlphaSteps, shared));
}

// Spread neighbours per city that join the nearest in a table's candidate
// graph, as many as the quadrant neighbours on the plane.
constexpr std::uint32_t kSpreadExtra = 4;

// Each city's first `width` nearest followed by its `extra` entries of
// `more` (rows of `extra`), rows of width + extra; an entry of `more` already
// among the nearest becomes the city itself, which the graph skips.
std::vector<std::uint32_t> joined_lists(const NeighborLists& nearest, std::uint32_t width,
                                        const std::vector<std::uint32_t>& more,
                                        std::uint32_t extra) {
  const std::uint32_t n = static_cast<std::uint32_t>(nearest.cities.size() / nearest.k);
  const std::uint32_t wide = width + extra;
  std::vector<std::uint32_t> joined(std::size_t{n} * wide);
  for (std::uint32_t c = 0; c < n; ++c) {
    interruption_point_at(c);
    std::uint32_t* row = joined.data() + std::size_t{c} * wide;
    const std::uint32_t* near = nearest.of(c);
    std::copy(near, near + width, row);
    for (std::uint32_t r = 0; r < extra; ++r) {
      const std::uint32_t x = more[std::size_t{c} * extra + r];
      // A city listed twice would be an edge twice; itself, none.
      row[width + r] = std::find(near, near + width, x) == near + width ? x : c;
    }
  }
  return joined;
}

// The k least-alpha candidates of every city after the subgradient steps;
// empty when some edge of the graph has no finite length.
std::vector<std::uint32_t> ranked_by_alpha(const CandidateGraph& g, std::uint32_t k) {
  if (!all_finite(g.cost)) return {};
  return alpha_lists(g, subgradient_penalties(g, alpha_steps(g.n)), k);
}

// Alpha lists from the nearest ones, or null when some candidate edge has no
// finite length (a 1-tree then means nothing).
std::shared_ptr<const NeighborLists> alpha_from(const Evaluation& e, std::uint32_t k,
                                                const NeighborLists& nearest) {
  const std::uint32_t n = e.size();
  auto lists = std::make_shared<NeighborLists>();
  lists->k = k;
  lists->by_distance = false;
  lists->distance_bound = nearest.distance_bound;
  // The cached lists may be longer than asked for.
  const std::uint32_t width = std::min(nearest.k, std::max(k, kAlphaSuperset));
  if (e.kind() == EvalKind::Tsp) {
    const double* d = e.distance_table().distance;
    // A table has no plane: the spread neighbours join the nearest in place
    // of the quadrant ones, and tie clusters together the same way.
    const std::uint32_t extra = std::min(kSpreadExtra, n - 1);
    const std::vector<std::uint32_t> joined = joined_lists(
        nearest, width, spread_neighbours(n, d, extra, nearest.cities.data(), nearest.k, width),
        extra);
    const CandidateGraph g = candidate_graph(
        n, joined.data(), width + extra, width + extra,
        [&](std::uint32_t a, std::uint32_t b) { return d[std::size_t{a} * n + b]; });
    lists->cities = ranked_by_alpha(g, k);
    return lists->cities.empty() ? nullptr : lists;
  }
  const PointsView v = e.points();
  with_point_rule(v.rule, [&]<PointRule Rule>() {
    const std::size_t dim = point_dimension(Rule);
    const double* p = v.points.data();
    // On the plane the nearest in each quadrant join the nearest, which ties
    // groups of many points at one place, or in one row, to the rest: the
    // graph is then connected without the slow way round.
    std::vector<std::uint32_t> joined;
    std::uint32_t stride = nearest.k, wide = width;
    if (planar_rule(Rule)) {
      const std::uint32_t extra = std::min<std::uint32_t>(4, n - 1);
      stride = wide = width + extra;
      joined = joined_lists(nearest, width,
                            quadrant_neighbours(Rule, v.points, 1, extra, QuadrantScan::BySize,
                                                nearest.cities.data(), nearest.k),
                            extra);
    }
    const CandidateGraph g =
        candidate_graph(n, joined.empty() ? nearest.cities.data() : joined.data(), stride, wide,
                        [&](std::uint32_t a, std::uint32_t b) {
                          return point_distance<Rule>(p + a * dim, p + b * dim);
                        });
    lists->cities = ranked_by_alpha(g, k);
  });
  if (lists->cities.empty()) return nullptr;
  return lists;
}

}  // namespace

std::shared_ptr<const NeighborLists> candidate_lists(const Evaluation& e, CandidateRule rule,
                                                     std::uint32_t k) {
  const std::uint32_t n = e.size();
  k = std::min(k, n > 0 ? n - 1 : 0);
  if (rule == CandidateRule::Nearest) return neighbor_lists(e, k);
  const bool planar = e.kind() == EvalKind::TspCoords && planar_rule(e.points().rule);
  // The superset is read before the lock is taken: neighbor_lists takes it too.
  const std::shared_ptr<const NeighborLists> nearest =
      neighbor_lists(e, rule == CandidateRule::Alpha ? std::max(k, kAlphaSuperset) : k);
  return e.derived_cache().with<CandidateCache>([&](CandidateCache& cache) {
    std::shared_ptr<const NeighborLists>& slot =
        rule == CandidateRule::Quadrant ? cache.quadrant : cache.alpha;
    if (slot && slot->k == k) return slot;
    if (rule == CandidateRule::Quadrant && planar) {
      auto quadrant = std::make_shared<NeighborLists>();
      quadrant->k = k;
      const PointsView v = e.points();
      // Two per quadrant leave room for the nearest few of any side.
      quadrant->cities =
          quadrant_neighbours(v.rule, v.points, std::min<std::uint32_t>(2, k / 4), k);
      quadrant->distance_bound = point_distance_bound(v.rule, v.points);
      slot = quadrant;
      return slot;
    }
    if (rule == CandidateRule::Alpha && n >= 8) {
      slot = alpha_from(e, k, *nearest);
      if (slot) return slot;
    }
    // The nearest, cut to k.
    auto cut = std::make_shared<NeighborLists>();
    cut->k = k;
    cut->distance_bound = nearest->distance_bound;
    for (std::uint32_t c = 0; c < n; ++c) {
      interruption_point_at(c);
      cut->cities.insert(cut->cities.end(), nearest->of(c), nearest->of(c) + k);
    }
    slot = cut;
    return slot;
  });
}

std::shared_ptr<const NeighborLists> neighbor_lists(const Evaluation& e, std::uint32_t k) {
  const bool points = e.kind() == EvalKind::TspCoords;
  if (!points && (e.kind() != EvalKind::Tsp || !e.flat()))
    throw InternalFailure("neighbour lists need a tsp over points or a complete distance table");
  const std::uint32_t n = e.size();
  k = std::min(k, n > 0 ? n - 1 : 0);
  return e.derived_cache().with<CandidateCache>([&](CandidateCache& cache) {
    if (cache.lists && cache.lists->k >= k) return cache.lists;
    cache.lists = points ? from_points(e, k) : from_matrix(e, k);
    return cache.lists;
  });
}

std::shared_ptr<const RenumberedPoints> renumbered_points(const Evaluation& e) {
  if (e.kind() != EvalKind::TspCoords)
    throw InternalFailure("only a tsp over points can be renumbered");
  return e.derived_cache().with<CandidateCache>([&](CandidateCache& cache) {
    if (cache.renumbered) return cache.renumbered;
    const PointsView v = e.points();
    auto out = std::make_shared<RenumberedPoints>();
    out->user_of = hilbert_order(v.points);
    const std::size_t n = out->user_of.size();
    out->internal_of.resize(n);
    std::vector<double> points(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t c = out->user_of[i];
      out->internal_of[c] = static_cast<std::uint32_t>(i);
      points[2 * i] = v.points[2 * std::size_t{c}];
      points[2 * i + 1] = v.points[2 * std::size_t{c} + 1];
    }
    out->evaluation =
        std::make_shared<const Evaluation>(Evaluation::tsp_coords(v.rule, std::move(points)));
    cache.renumbered = out;
    return cache.renumbered;
  });
}

}  // namespace vornik
