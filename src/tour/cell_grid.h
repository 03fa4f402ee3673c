// Planar points bucketed in a grid of square cells holding about two each,
// read ring by ring around a place: how the greedy tour's chaining finds the
// nearest free end and the quadrant neighbours the nearest points of each
// quadrant, in O(1) cells per query on spread points.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vornik::tour {

class CellGrid {
 public:
  // Over `count` cities, the k-th being `city_at(k)` (x at points[2c], y at
  // points[2c + 1]): cells over their bounding box, each holding its cities
  // in the order given.
  template <class CityAt>
  CellGrid(const double* points, std::size_t count, CityAt city_at) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double lo[2] = {kInf, kInf}, hi[2] = {-kInf, -kInf}, largest = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t c = city_at(k);
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], points[2 * c + a]);
        hi[a] = std::max(hi[a], points[2 * c + a]);
        largest = std::max(largest, std::fabs(points[2 * c + a]));
      }
    }
    const double cells = std::max(1.0, static_cast<double>(count) / 2.0);
    const double ex = hi[0] - lo[0], ey = hi[1] - lo[1];
    const double side = ex > 0 && ey > 0 ? std::sqrt(ex * ey / cells) : std::max(ex, ey) / cells;
    for (int a = 0; a < 2; ++a) {
      const double extent = a == 0 ? ex : ey;
      count_[a] = side > 0 ? static_cast<std::uint32_t>(std::min(cells, extent / side)) + 1 : 1;
      width_[a] = side > 0 ? side : 1.0;
      lo_[a] = lo[a];
    }
    // A point may fall a rounding off its cell: bounds keep that far inside.
    slack_ = 1e-12 * (largest + 1.0);
    start_.assign(std::size_t{count_[0]} * count_[1] + 1, 0);
    std::vector<std::uint32_t> cell_of(count);
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t c = city_at(k);
      cell_of[k] = cell(points[2 * c], points[2 * c + 1]);
      ++start_[cell_of[k] + 1];
    }
    for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    members_.resize(count);
    for (std::size_t k = 0; k < count; ++k) members_[fill[cell_of[k]]++] = city_at(k);
  }

  // The cell holding (x, y); places outside the box go to its edge cells.
  std::uint32_t cell(double x, double y) const {
    return axis_cell(y, 1) * count_[0] + axis_cell(x, 0);
  }
  std::uint32_t cells() const { return static_cast<std::uint32_t>(start_.size() - 1); }
  // The cities of cell `at` are members first(at) to first(at + 1) - 1; a
  // user may reorder them within their cell.
  std::uint32_t first(std::uint32_t at) const { return start_[at]; }
  std::uint32_t member(std::uint32_t k) const { return members_[k]; }
  std::uint32_t& member(std::uint32_t k) { return members_[k]; }
  std::uint32_t members() const { return static_cast<std::uint32_t>(members_.size()); }

  // Calls `read(cell)` for every cell of ring 0 (the cell of (x, y)), ring 1
  // (the cells around it), and so on, and after each ring `done(bound)`,
  // where no city outside the rings read lies within Euclidean distance
  // `bound` of (x, y); stops when `done` says so or every cell has been read.
  template <class Read, class Done>
  void for_each_ring_cell(double x, double y, Read&& read, Done&& done) const {
    const auto ix = static_cast<std::int64_t>(axis_cell(x, 0));
    const auto iy = static_cast<std::int64_t>(axis_cell(y, 1));
    const std::int64_t gx = count_[0], gy = count_[1];
    auto at = [&](std::int64_t i, std::int64_t j) {
      if (i < 0 || j < 0 || i >= gx || j >= gy) return;
      read(static_cast<std::uint32_t>(j) * count_[0] + static_cast<std::uint32_t>(i));
    };
    for (std::int64_t r = 0, rings = std::max(gx, gy); r <= rings; ++r) {
      for (std::int64_t j = iy - r; j <= iy + r; ++j) {
        if (j < 0 || j >= gy) continue;
        if (j == iy - r || j == iy + r) {
          for (std::int64_t i = std::max<std::int64_t>(0, ix - r); i <= std::min(gx - 1, ix + r);
               ++i)
            at(i, j);
        } else {
          at(ix - r, j);
          if (r > 0) at(ix + r, j);
        }
      }
      // Every city outside the rings read so far lies at least r cells from
      // the cell of (x, y).
      if (done(std::max(0.0, r * std::min(width_[0], width_[1]) - slack_))) return;
    }
  }

 private:
  std::uint32_t axis_cell(double v, int axis) const {
    const double at = std::floor((v - lo_[axis]) / width_[axis]);
    if (!(at > 0)) return 0;
    return static_cast<std::uint32_t>(std::min<double>(at, count_[axis] - 1));
  }

  std::uint32_t count_[2] = {1, 1};
  double width_[2] = {1.0, 1.0}, lo_[2] = {0.0, 0.0};
  double slack_ = 0.0;
  std::vector<std::uint32_t> start_, members_;
};

}  // namespace vornik::tour
