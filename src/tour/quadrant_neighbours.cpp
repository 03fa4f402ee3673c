#include "tour/quadrant_neighbours.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "common/failure.h"
#include "common/heard_sort.h"
#include "common/interruption.h"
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

// Points bucketed in a grid of cells holding about two each, visited ring by
// ring around a place.
class PointGrid {
 public:
  explicit PointGrid(std::span<const double> points) {
    const auto n = static_cast<std::uint32_t>(points.size() / 2);
    double lo[2] = {kInf, kInf}, hi[2] = {-kInf, -kInf}, largest = 0.0;
    for (std::uint32_t c = 0; c < n; ++c)
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], points[2 * c + a]);
        hi[a] = std::max(hi[a], points[2 * c + a]);
        largest = std::max(largest, std::fabs(points[2 * c + a]));
      }
    const double cells = std::max(1.0, n / 2.0);
    const double ex = hi[0] - lo[0], ey = hi[1] - lo[1];
    double side = ex > 0 && ey > 0 ? std::sqrt(ex * ey / cells) : std::max(ex, ey) / cells;
    for (int a = 0; a < 2; ++a) {
      const double extent = a == 0 ? ex : ey;
      count_[a] = side > 0 ? static_cast<std::uint32_t>(std::min(cells, extent / side)) + 1 : 1;
      width_[a] = side > 0 ? side : 1.0;
      lo_[a] = lo[a];
    }
    // A point may fall a rounding off its cell: bounds keep that far inside.
    slack_ = 1e-12 * (largest + 1.0);
    start_.assign(std::size_t{count_[0]} * count_[1] + 1, 0);
    std::vector<std::uint32_t> cell(n);
    for (std::uint32_t c = 0; c < n; ++c) {
      cell[c] = index(cell_of(points[2 * c], 0), cell_of(points[2 * c + 1], 1));
      ++start_[cell[c] + 1];
    }
    for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    points_.resize(n);
    for (std::uint32_t c = 0; c < n; ++c) points_[fill[cell[c]]++] = c;
  }

  // Offers every point to `offer`, ring by ring of cells around (x, y),
  // until `done(b2)` says that points beyond squared distance b2 can change
  // nothing, or every cell has been read.
  template <class Offer, class Done>
  void visit(double x, double y, Offer&& offer, Done&& done) const {
    const auto ix = static_cast<std::int64_t>(cell_of(x, 0));
    const auto iy = static_cast<std::int64_t>(cell_of(y, 1));
    const std::int64_t gx = count_[0], gy = count_[1];
    const std::int64_t rings = std::max(gx, gy);
    auto read = [&](std::int64_t i, std::int64_t j) {
      if (i < 0 || j < 0 || i >= gx || j >= gy) return;
      const std::uint32_t at = index(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
      for (std::uint32_t e = start_[at]; e < start_[at + 1]; ++e) offer(points_[e]);
    };
    for (std::int64_t r = 0; r <= rings; ++r) {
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
      // Every point outside the rings read so far lies at least r cells
      // from the cell of (x, y).
      const double bound = std::max(0.0, r * std::min(width_[0], width_[1]) - slack_);
      if (done(bound * bound)) return;
    }
  }

 private:
  std::uint32_t cell_of(double v, int axis) const {
    const double at = std::floor((v - lo_[axis]) / width_[axis]);
    if (!(at > 0)) return 0;
    return static_cast<std::uint32_t>(std::min<double>(at, count_[axis] - 1));
  }
  std::uint32_t index(std::uint32_t i, std::uint32_t j) const { return j * count_[0] + i; }

  std::uint32_t count_[2] = {1, 1};
  double width_[2] = {1.0, 1.0}, lo_[2] = {0.0, 0.0};
  double slack_ = 0.0;
  std::vector<std::uint32_t> start_, points_;
};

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
  std::optional<PointGrid> grid;
  if (scan == QuadrantScan::Grid || (scan == QuadrantScan::BySize && n >= kGridFrom))
    grid.emplace(points);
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
        grid->visit(cx, cy, offer, [&](double bound2) {
          for (const Nearest& one : q)
            if (!(one.worst() < bound2)) return false;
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
