#include "tour/quadrant_neighbours.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "common/failure.h"
#include "common/heard_sort.h"
#include "common/interruption.h"
#include "tour/cell_grid.h"
#include "tour/nearest_neighbours.h"

namespace vornik {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The quadrant of (dx, dy) around a point, or 4 for the point itself.
int quadrant(double dx, double dy) {
  if (dx > 0 && dy >= 0) return 0;
  if (dx <= 0 && dy > 0) return 1;
  if (dx < 0 && dy <= 0) return 2;
  if (dx >= 0 && dy < 0) return 3;
  return 4;
}

// The nearest few of one quadrant, kept sorted by (squared distance, index).
// A quadrant known to be empty has no room: nothing beyond any gap can
// improve it.
struct Nearest {
  std::pair<double, std::uint32_t> best[8];
  std::uint32_t size = 0, cap = 0;
  double worst() const {
    if (size < cap) return kInf;
    return cap == 0 ? -kInf : best[size - 1].first;
  }
  void offer(double d2, std::uint32_t x) {
    if (cap == 0) return;
    const std::pair<double, std::uint32_t> item{d2, x};
    if (size == cap && !(item < best[size - 1])) return;
    std::uint32_t at = size < cap ? size++ : size - 1;
    while (at > 0 && item < best[at - 1]) {
      best[at] = best[at - 1];
      --at;
    }
    best[at] = item;
  }
};

constexpr std::uint32_t kGridFrom = 100000;

}  // namespace

std::vector<std::uint32_t> quadrant_neighbours(PointRule rule, std::span<const double> points,
                                               std::uint32_t per_quadrant, std::uint32_t k,
                                               QuadrantScan scan, const std::uint32_t* nearest,
                                               std::uint32_t nearest_stride) {
  if (!planar_rule(rule)) throw InternalFailure("quadrant neighbours need planar points");
  const auto n = static_cast<std::uint32_t>(points.size() / 2);
  k = std::min(k, n > 0 ? n - 1 : 0);
  if (4 * per_quadrant > k || per_quadrant > 8)
    throw InternalFailure("quadrant neighbours: too many per quadrant");
  std::vector<std::uint32_t> own;
  if (nearest == nullptr) {
    own = nearest_neighbours(rule, points, k);
    nearest = own.data();
    nearest_stride = k;
  }
  // Points by x, then y: each point scans outwards on both sides and stops on
  // a side once the x gap alone exceeds the quadrants that side can still
  // improve. A quadrant with no point at all is known from the extreme y on
  // either side, so points on a boundary, a row or a column do not scan
  // everything for it.
  auto x_of = [&](std::uint32_t c) { return points[2 * c]; };
  auto y_of = [&](std::uint32_t c) { return points[2 * c + 1]; };
  std::vector<std::uint32_t> by_x(n);
  std::iota(by_x.begin(), by_x.end(), 0u);
  heard_sort(by_x, [&](std::uint32_t a, std::uint32_t b) {
    if (x_of(a) != x_of(b)) return x_of(a) < x_of(b);
    if (y_of(a) != y_of(b)) return y_of(a) < y_of(b);
    return a < b;
  });
  // Extreme y of the positions before p (prefix) and from p on (suffix); the
  // positions that share p's x run from run_begin to run_end.
  std::vector<double> pre_min(n + 1, kInf), pre_max(n + 1, -kInf), suf_min(n + 1, kInf),
      suf_max(n + 1, -kInf);
  for (std::uint32_t p = 0; p < n; ++p) {
    pre_min[p + 1] = std::min(pre_min[p], y_of(by_x[p]));
    pre_max[p + 1] = std::max(pre_max[p], y_of(by_x[p]));
  }
  for (std::uint32_t p = n; p-- > 0;) {
    suf_min[p] = std::min(suf_min[p + 1], y_of(by_x[p]));
    suf_max[p] = std::max(suf_max[p + 1], y_of(by_x[p]));
  }
  // The sweep over x reads O(sqrt n) points per point on uniform points;
  // from kGridFrom points on a grid finds the same lists in O(1).
  std::optional<tour::CellGrid> grid;
  if (scan == QuadrantScan::Grid || (scan == QuadrantScan::BySize && n >= kGridFrom))
    grid.emplace(points.data(), n, [](std::size_t c) { return static_cast<std::uint32_t>(c); });
  std::vector<std::uint32_t> out(std::size_t{n} * k);
  std::vector<std::pair<double, std::uint32_t>> row;
  with_point_rule(rule, [&]<PointRule Rule>() {
    std::uint32_t run_begin = 0, run_end = 0;
    for (std::uint32_t p = 0; p < n; ++p) {
      interruption_point_at(p);
      const std::uint32_t c = by_x[p];
      const double cx = x_of(c), cy = y_of(c);
      if (p == run_end) {
        run_begin = p;
        while (run_end < n && x_of(by_x[run_end]) == cx) ++run_end;
      }
      // Points of the same x before p lie at or below c, those after at or
      // above it.
      const bool same_x_below = y_of(by_x[run_begin]) < cy;
      const bool same_x_above = y_of(by_x[run_end - 1]) > cy;
      Nearest q[4];
      q[0].cap = suf_max[run_end] >= cy ? per_quadrant : 0;
      q[1].cap = pre_max[run_begin] > cy || same_x_above ? per_quadrant : 0;
      q[2].cap = pre_min[run_begin] <= cy ? per_quadrant : 0;
      q[3].cap = suf_min[run_end] < cy || same_x_below ? per_quadrant : 0;
      auto offer = [&](std::uint32_t x) {
        const double dx = x_of(x) - cx, dy = y_of(x) - cy;
        const int at = quadrant(dx, dy);
        if (at < 4) q[at].offer(dx * dx + dy * dy, x);
      };
      if (grid) {
        grid->for_each_ring_cell(
            cx, cy,
            [&](std::uint32_t at) {
              for (std::uint32_t e = grid->first(at); e < grid->first(at + 1); ++e)
                offer(grid->member(e));
            },
            [&](double bound) {
              for (const Nearest& one : q)
                if (!(one.worst() < bound * bound)) return false;
              return true;
            });
      } else {
        // The same x above c: quadrant 1, nearest first.
        for (std::uint32_t r = p + 1; r < run_end; ++r) {
          const double dy = y_of(by_x[r]) - cy;
          if (dy * dy > q[1].worst()) break;
          offer(by_x[r]);
        }
        // The same x below c: quadrant 3, nearest first.
        for (std::uint32_t r = p; r-- > run_begin;) {
          const double dy = y_of(by_x[r]) - cy;
          if (dy * dy > q[3].worst()) break;
          offer(by_x[r]);
        }
        // Right of c only quadrants 0 and 3, left of it only 1 and 2.
        for (std::uint32_t r = run_end; r < n; ++r) {
          const double dx = x_of(by_x[r]) - cx;
          if (dx * dx > q[0].worst() && dx * dx > q[3].worst()) break;
          offer(by_x[r]);
        }
        for (std::uint32_t r = run_begin; r-- > 0;) {
          const double dx = x_of(by_x[r]) - cx;
          if (dx * dx > q[1].worst() && dx * dx > q[2].worst()) break;
          offer(by_x[r]);
        }
      }
      row.clear();
      auto add = [&](std::uint32_t x) {
        for (const auto& e : row)
          if (e.second == x) return;
        row.push_back({point_distance<Rule>(&points[2 * c], &points[2 * x]), x});
      };
      for (const Nearest& one : q)
        for (std::uint32_t i = 0; i < one.size; ++i) add(one.best[i].second);
      for (std::uint32_t r = 0; r < k && row.size() < k; ++r)
        add(nearest[std::size_t{c} * nearest_stride + r]);
      std::sort(row.begin(), row.end());
      for (std::uint32_t r = 0; r < k; ++r) out[std::size_t{c} * k + r] = row[r].second;
    }
  });
  return out;
}

}  // namespace vornik
