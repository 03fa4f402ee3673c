/*
 * Finds the k nearest other cities of each city in a tsp and keeps them in a cache reached through
 * the evaluation's tables. A request has its k clamped to n - 1 and is answered from the cache if
 * the lists there are wide enough; otherwise they are rebuilt from the distance table or the
 * points, with a bound on distance size. The cache's mutex is held through the build, so
 * concurrent callers wait instead of repeating it.
 */
#include "problem/neighbor_lists.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>

#include "common/failure.h"
#include "problem/evaluation.h"
#include "problem/nearest_neighbours.h"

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
    const double* dc = d + std::size_t{c} * n;
    std::size_t m = 0;
    for (std::uint32_t x = 0; x < n; ++x) {
      if (x == c) continue;
      row[m++] = {dc[x], x};
      // Infinite or NaN entries would make the bound useless, so they are left out of it, though
      // they are still ranked.
      if (std::isfinite(dc[x])) bound = std::max(bound, std::fabs(dc[x]));
    }
    // NaN distances rank last, so they never crowd out real neighbours.
    auto nearer = [](const auto& a, const auto& b) {
      const bool a_nan = a.first != a.first, b_nan = b.first != b.first;
      if (a_nan != b_nan) return b_nan;
      if (!a_nan && a.first != b.first) return a.first < b.first;
      // Equal distances, and NaN pairs, fall back to the lower city number, which keeps the order
      // strict and the lists reproducible.
      return a.second < b.second;
    };
    // Needs k <= n - 1, the row's length, which the clamp in neighbor_lists ensures.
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
      // The first point seeds both ends, since starting from 0 would widen the range of far-off
      // coordinates. Points (10, 10) and (13, 14) give 1 + 3 + 4 = 8, above their straight-line
      // distance 5.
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

}  // namespace

std::shared_ptr<const NeighborLists> neighbor_lists(const Evaluation& e, std::uint32_t k) {
  const bool points = e.kind() == EvalKind::TspCoords;
  if (!points && (e.kind() != EvalKind::Tsp || !e.flat()))
    throw InternalFailure("neighbour lists need a tsp over points or a complete distance table");
  const std::uint32_t n = e.size();
  k = std::min(k, n > 0 ? n - 1 : 0);
  NeighborCache& cache = e.f_.tables->neighbor_cache;
  const std::lock_guard<std::mutex> lock(cache.mutex);
  // The result may be wider than asked: after a build with k = 10, a request for 5 gets rows of
  // 10, so index by the lists' own k.
  if (cache.lists && cache.lists->k >= k) return cache.lists;
  cache.lists = points ? from_points(e, k) : from_matrix(e, k);
  return cache.lists;
}

}  // namespace vornik
