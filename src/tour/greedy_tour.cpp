#include "tour/greedy_tour.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

#include "common/failure.h"
#include "common/heard_sort.h"
#include "common/interruption.h"
#include "problem/kernels/tsp.h"
#include "tour/cell_grid.h"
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

constexpr std::size_t kGridFrom = 100000;

// The ends of the paths, each once.
std::vector<City> path_ends(const std::vector<std::pair<City, City>>& paths) {
  std::vector<City> ends;
  for (const auto& [a, b] : paths) {
    ends.push_back(a);
    if (b != a) ends.push_back(b);
  }
  return ends;
}

// The free path ends in a grid of cells holding about two each; an end
// leaves its cell when its path is taken.
class EndGrid {
 public:
  EndGrid(const double* points, const std::vector<std::pair<City, City>>& paths, std::size_t n)
      : EndGrid(points, path_ends(paths), n) {}

  void remove(City c) {
    const std::uint32_t at = cell(c), last = --live_[at];
    const City moved = cells_.member(last);
    cells_.member(slot_[c]) = moved;
    slot_[moved] = slot_[c];
  }

  // The free end nearest to city t under `dist` (ties to the smaller city),
  // or false when none is left; `rises(r)` is the rule's distance of a
  // Euclidean distance r.
  template <class Dist, class Rises>
  bool nearest(City t, Dist dist, Rises rises, double& best, City& best_end) const {
    bool found = false;
    cells_.for_each_ring_cell(
        points_[2 * t], points_[2 * t + 1],
        [&](std::uint32_t at) {
          for (std::uint32_t e = cells_.first(at); e < live_[at]; ++e) {
            const City end = cells_.member(e);
            const double d = sortable(dist(std::min(t, end), std::max(t, end)));
            if (!found || d < best || (d == best && end < best_end)) {
              best = d;
              best_end = end;
              found = true;
            }
          }
        },
        [&](double bound) { return found && rises(bound) > best; });
    return found;
  }

 private:
  EndGrid(const double* points, const std::vector<City>& ends, std::size_t n)
      : points_(points),
        cells_(points, ends.size(), [&](std::size_t k) { return ends[k]; }),
        slot_(n, 0) {
    // live_[at]: one past the last end of cell `at` still free.
    live_.resize(cells_.cells());
    for (std::uint32_t at = 0; at < cells_.cells(); ++at) live_[at] = cells_.first(at + 1);
    for (std::uint32_t e = 0; e < cells_.members(); ++e) slot_[cells_.member(e)] = e;
  }
  std::uint32_t cell(City c) const { return cells_.cell(points_[2 * c], points_[2 * c + 1]); }

  const double* points_;
  tour::CellGrid cells_;
  std::vector<std::uint32_t> live_, slot_;
};

// `grid_points`: the planar points to chain by a grid over (their rule's
// distance rising with the Euclidean one through `rises`), or null.
template <class Dist, class Rises = double (*)(double)>
State greedy(std::size_t n, const std::vector<City>& lists, std::size_t width, Dist dist,
             const double* grid_points = nullptr, Rises rises = nullptr) {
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
  std::optional<EndGrid> grid;
  std::vector<std::uint32_t> path_of;
  if (grid_points != nullptr) {
    grid.emplace(grid_points, paths, n);
    path_of.assign(n, 0);
    for (std::size_t k = 0; k < paths.size(); ++k)
      path_of[paths[k].first] = path_of[paths[k].second] = static_cast<std::uint32_t>(k);
  }
  for (std::size_t step = 0; step < paths.size(); ++step) {
    interruption_point_at(step);
    taken[current] = 1;
    path.clear();
    walk(links, from, path);
    tour.insert(tour.end(), path.begin(), path.end());
    const City tail = path.back();
    double best = 0.0;
    std::size_t best_path = paths.size();
    City best_end = 0;
    if (grid) {
      grid->remove(paths[current].first);
      if (paths[current].second != paths[current].first) grid->remove(paths[current].second);
      if (!grid->nearest(tail, dist, rises, best, best_end)) break;
      current = path_of[best_end];
      from = best_end;
      continue;
    }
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

State greedy_tour(const Evaluation& e, GreedyChaining chaining) {
  const std::size_t n = e.size();
  const std::size_t width = std::min<std::size_t>(kNeighbours, n > 0 ? n - 1 : 0);
  if (e.kind() == EvalKind::TspCoords) {
    const PointsView v = e.points();
    const std::vector<City> lists = nearest_neighbours(v.rule, v.points, kNeighbours);
    return with_point_rule(v.rule, [&]<PointRule Rule>() {
      const kernels::PointDistance<Rule> dist{v.points.data()};
      constexpr bool rises_with_euclidean =
          Rule == PointRule::Euclidean || Rule == PointRule::Euc2d || Rule == PointRule::Ceil2d;
      const bool by_grid = chaining == GreedyChaining::Grid ||
                           (chaining == GreedyChaining::BySize && n >= kGridFrom);
      if constexpr (rises_with_euclidean) {
        if (by_grid) {
          // The rule's distance of a Euclidean distance r, worked out as the
          // rule works it out.
          auto rises = [](double r) {
            const double a[2] = {0.0, 0.0}, b[2] = {r, 0.0};
            return point_distance<Rule>(a, b);
          };
          return greedy(n, lists, width, dist, v.points.data(), rises);
        }
      }
      return greedy(n, lists, width, dist);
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
