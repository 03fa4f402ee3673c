#include "tour/greedy_tour.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <tuple>

#include "common/failure.h"
#include "common/heard_sort.h"
#include "common/interruption.h"
#include "problem/eval_kernels.h"
#include "tour/nearest_neighbours.h"

namespace vornik {
namespace {

using City = std::uint32_t;
constexpr std::uint32_t kNeighbours = 10;
constexpr City kNone = 0xFFFFFFFFu;

struct Edge {
  double length;
  City p, q;  // p < q
  friend bool operator<(const Edge& a, const Edge& b) {
    return std::tie(a.length, a.p, a.q) < std::tie(b.length, b.p, b.q);
  }
};

class Components {
 public:
  explicit Components(std::size_t n) : parent_(n) {
    std::iota(parent_.begin(), parent_.end(), City{0});
  }
  City find(City c) {
    while (parent_[c] != c) c = parent_[c] = parent_[parent_[c]];
    return c;
  }
  void join(City a, City b) { parent_[find(a)] = find(b); }

 private:
  std::vector<City> parent_;
};

// The cities of the path that starts at end `from`, in order.
void walk(const std::vector<City>& links, City from, std::vector<City>& out) {
  City prev = kNone, at = from;
  while (at != kNone) {
    out.push_back(at);
    const City a = links[2 * at], b = links[2 * at + 1];
    const City next = a != prev ? a : b;
    prev = at;
    at = next;
  }
}

// A NaN length sorts last instead of breaking the order.
double sortable(double length) {
  return length == length ? length : std::numeric_limits<double>::infinity();
}

template <class Dist>
State greedy(std::size_t n, const std::vector<City>& lists, std::size_t width, Dist dist) {
  if (n < 3) {
    State s(n);
    std::iota(s.begin(), s.end(), City{0});
    return s;
  }
  std::vector<Edge> edges;
  edges.reserve(n * width);
  for (City p = 0; p < n; ++p) {
    interruption_point_at(p);
    for (std::size_t r = 0; r < width; ++r) {
      const City q = lists[p * width + r];
      const City lo = std::min(p, q), hi = std::max(p, q);
      edges.push_back({sortable(dist(lo, hi)), lo, hi});
    }
  }
  heard_sort(edges);
  // links[2c], links[2c+1]: the cities joined to c (kNone when free).
  std::vector<City> links(2 * n, kNone);
  Components components(n);
  auto free_end = [&](City c) { return links[2 * c + 1] == kNone; };
  auto link = [&](City a, City b) { links[2 * a + (links[2 * a] == kNone ? 0 : 1)] = b; };
  for (std::size_t k = 0; k < edges.size(); ++k) {
    interruption_point_at(k);
    const Edge& e = edges[k];
    if (k > 0 && e.p == edges[k - 1].p && e.q == edges[k - 1].q) continue;
    if (!free_end(e.p) || !free_end(e.q) || components.find(e.p) == components.find(e.q)) continue;
    link(e.p, e.q);
    link(e.q, e.p);
    components.join(e.p, e.q);
  }
  // The paths, each as its two ends (equal for a lone city), in city order
  // of their first end.
  std::vector<std::pair<City, City>> paths;
  std::vector<char> seen(n, 0);
  std::vector<City> path;
  for (City c = 0; c < n; ++c) {
    interruption_point_at(c);
    if (seen[c] || !free_end(c)) continue;
    path.clear();
    walk(links, c, path);
    for (City x : path) seen[x] = 1;
    paths.push_back({c, path.back()});
  }
  // Chain them: from the tail, the nearest free end of a path not yet taken.
  State tour;
  tour.reserve(n);
  std::vector<char> taken(paths.size(), 0);
  std::size_t current = 0;
  City from = paths[0].first;
  for (std::size_t step = 0; step < paths.size(); ++step) {
    interruption_point();
    taken[current] = 1;
    path.clear();
    walk(links, from, path);
    tour.insert(tour.end(), path.begin(), path.end());
    const City tail = path.back();
    double best = 0.0;
    std::size_t best_path = paths.size();
    City best_end = 0;
    for (std::size_t k = 0; k < paths.size(); ++k) {
      if (taken[k]) continue;
      for (City end : {paths[k].first, paths[k].second}) {
        const double d = sortable(dist(std::min(tail, end), std::max(tail, end)));
        if (best_path == paths.size() || d < best || (d == best && end < best_end)) {
          best = d;
          best_path = k;
          best_end = end;
        }
      }
    }
    if (best_path == paths.size()) break;
    current = best_path;
    from = best_end;
  }
  if (tour.size() != n) throw InternalFailure("greedy tour lost a city");
  return tour;
}

std::vector<City> table_lists(const double* d, std::size_t n, std::size_t width, bool symmetric) {
  std::vector<City> lists(n * width);
  std::vector<std::pair<double, City>> row;
  for (City p = 0; p < n; ++p) {
    interruption_point();
    row.clear();
    for (City q = 0; q < n; ++q)
      if (q != p)
        row.push_back({sortable(symmetric ? d[p * n + q] : d[p * n + q] + d[q * n + p]), q});
    std::partial_sort(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(width), row.end());
    for (std::size_t r = 0; r < width; ++r) lists[p * width + r] = row[r].second;
  }
  return lists;
}

}  // namespace

State greedy_tour(const Evaluation& e) {
  const std::size_t n = e.size();
  const std::size_t width = std::min<std::size_t>(kNeighbours, n > 0 ? n - 1 : 0);
  if (e.kind() == EvalKind::TspCoords) {
    const PointsView v = e.points();
    const std::vector<City> lists = nearest_neighbours(v.rule, v.points, kNeighbours);
    return with_point_rule(v.rule, [&]<PointRule Rule>() {
      return greedy(n, lists, width, kernels::PointDistance<Rule>{v.points.data()});
    });
  }
  if (e.kind() != EvalKind::Tsp || !e.flat())
    throw Rejection("a greedy tour needs a tsp evaluation over points or an n x n table");
  const double* d = e.distance_table().distance;
  const bool symmetric = e.symmetric();
  const std::vector<City> lists = table_lists(d, n, width, symmetric);
  return greedy(n, lists, width, [d, n, symmetric](City p, City q) {
    return symmetric ? d[p * n + q] : d[p * n + q] + d[q * n + p];
  });
}

}  // namespace vornik
