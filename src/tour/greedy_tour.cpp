#include "tour/greedy_tour.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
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

constexpr std::size_t kGridFrom = 100000;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The free path ends in a grid of cells holding about two each; an end
// leaves its cell when its path is taken.
class EndGrid {
 public:
  EndGrid(const double* points, const std::vector<std::pair<City, City>>& paths, std::size_t n)
      : points_(points), slot_(n, 0) {
    std::vector<City> ends;
    for (const auto& [a, b] : paths) {
      ends.push_back(a);
      if (b != a) ends.push_back(b);
    }
    double lo[2] = {kInf, kInf}, hi[2] = {-kInf, -kInf}, largest = 0.0;
    for (City c : ends)
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], points[2 * c + a]);
        hi[a] = std::max(hi[a], points[2 * c + a]);
        largest = std::max(largest, std::fabs(points[2 * c + a]));
      }
    const double cells = std::max(1.0, static_cast<double>(ends.size()) / 2.0);
    const double ex = hi[0] - lo[0], ey = hi[1] - lo[1];
    const double side = ex > 0 && ey > 0 ? std::sqrt(ex * ey / cells) : std::max(ex, ey) / cells;
    for (int a = 0; a < 2; ++a) {
      const double extent = a == 0 ? ex : ey;
      count_[a] = side > 0 ? static_cast<std::uint32_t>(std::min(cells, extent / side)) + 1 : 1;
      width_[a] = side > 0 ? side : 1.0;
      lo_[a] = lo[a];
    }
    slack_ = 1e-12 * (largest + 1.0);
    start_.assign(std::size_t{count_[0]} * count_[1] + 1, 0);
    for (City c : ends) ++start_[cell(c) + 1];
    for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    live_.assign(start_.begin(), start_.end() - 1);
    ends_.resize(ends.size());
    for (City c : ends) {
      slot_[c] = live_[cell(c)]++;
      ends_[slot_[c]] = c;
    }
  }

  void remove(City c) {
    const std::uint32_t at = cell(c), last = --live_[at];
    const City moved = ends_[last];
    ends_[slot_[c]] = moved;
    slot_[moved] = slot_[c];
  }

  // The free end nearest to city t under `dist` (ties to the smaller city),
  // or false when none is left; `rises(r)` is the rule's distance of a
  // Euclidean distance r.
  template <class Dist, class Rises>
  bool nearest(City t, Dist dist, Rises rises, double& best, City& best_end) const {
    const auto ix = static_cast<std::int64_t>(axis_cell(points_[2 * t], 0));
    const auto iy = static_cast<std::int64_t>(axis_cell(points_[2 * t + 1], 1));
    const std::int64_t gx = count_[0], gy = count_[1];
    bool found = false;
    auto read = [&](std::int64_t i, std::int64_t j) {
      if (i < 0 || j < 0 || i >= gx || j >= gy) return;
      const std::size_t at = static_cast<std::size_t>(j) * count_[0] + static_cast<std::size_t>(i);
      for (std::uint32_t e = start_[at]; e < live_[at]; ++e) {
        const City end = ends_[e];
        const double d = sortable(dist(std::min(t, end), std::max(t, end)));
        if (!found || d < best || (d == best && end < best_end)) {
          best = d;
          best_end = end;
          found = true;
        }
      }
    };
    for (std::int64_t r = 0, rings = std::max(gx, gy); r <= rings; ++r) {
      for (std::int64_t j = iy - r; j <= iy + r; ++j) {
        if (j < 0 || j >= gy) continue;
        if (j == iy - r || j == iy + r) {
          for (std::int64_t i = std::max<std::int64_t>(0, ix - r); i <= std::min(gx - 1, ix + r);
               ++i)
            read(i, j);
        } else {
          read(ix - r, j);
          if (r > 0) read(ix + r, j);
        }
      }
      // Ends outside the rings read lie at least r cells from t's cell.
      if (found && rises(std::max(0.0, r * std::min(width_[0], width_[1]) - slack_)) > best) break;
    }
    return found;
  }

 private:
  std::uint32_t axis_cell(double v, int axis) const {
    const double at = std::floor((v - lo_[axis]) / width_[axis]);
    if (!(at > 0)) return 0;
    return static_cast<std::uint32_t>(std::min<double>(at, count_[axis] - 1));
  }
  std::uint32_t cell(City c) const {
    return axis_cell(points_[2 * c + 1], 1) * count_[0] + axis_cell(points_[2 * c], 0);
  }

  const double* points_;
  std::uint32_t count_[2] = {1, 1};
  double width_[2] = {1.0, 1.0}, lo_[2] = {0.0, 0.0};
  double slack_ = 0.0;
  std::vector<std::uint32_t> start_, live_, slot_;
  std::vector<City> ends_;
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
