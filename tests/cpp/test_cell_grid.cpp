// The grid the greedy tour's chaining and the quadrant neighbours read ring
// by ring: every city in exactly one cell, every cell read once, and each
// ring's bound below the distance of every city not yet read, which is what
// lets both stop early and still find what a full scan finds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tour/cell_grid.h"

using vornik::tour::CellGrid;

namespace {

struct PointSet {
  const char* name;
  std::vector<double> points;
};

std::vector<PointSet> point_sets() {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1e4);
  std::uniform_int_distribution<int> lattice(0, 12);
  std::vector<PointSet> sets{{"spread", {}},    {"lattice", {}},  {"column", {}},
                             {"one place", {}}, {"far away", {}}, {"one city", {5.0, -2.0}}};
  for (int c = 0; c < 600; ++c) {
    const double x = u(rng), y = u(rng);
    sets[0].points.insert(sets[0].points.end(), {x, y});
    sets[1].points.insert(sets[1].points.end(), {double(lattice(rng)), double(lattice(rng))});
    sets[2].points.insert(sets[2].points.end(), {7.0, y});
    sets[3].points.insert(sets[3].points.end(), {1.5, 1.5});
    sets[4].points.insert(sets[4].points.end(), {1e9 + x * 1e-4, -1e9 + y * 1e-4});
  }
  return sets;
}

}  // namespace

TEST(CellGrid, EveryCityInTheCellOfItsPlaceOnce) {
  for (const PointSet& set : point_sets()) {
    SCOPED_TRACE(set.name);
    const std::size_t n = set.points.size() / 2;
    const double* p = set.points.data();
    const CellGrid grid(p, n, [](std::size_t k) { return static_cast<std::uint32_t>(k); });
    ASSERT_EQ(grid.members(), n);
    ASSERT_EQ(grid.first(0), 0u);
    ASSERT_EQ(grid.first(grid.cells()), n);
    std::vector<int> seen(n, 0);
    for (std::uint32_t at = 0; at < grid.cells(); ++at)
      for (std::uint32_t e = grid.first(at); e < grid.first(at + 1); ++e) {
        const std::uint32_t c = grid.member(e);
        ++seen[c];
        EXPECT_EQ(grid.cell(p[2 * c], p[2 * c + 1]), at) << "city " << c;
      }
    EXPECT_EQ(seen, std::vector<int>(n, 1));
  }
}

TEST(CellGrid, RingsReadEveryCellOnceAndBoundWhatIsLeft) {
  for (const PointSet& set : point_sets()) {
    SCOPED_TRACE(set.name);
    const std::size_t n = set.points.size() / 2;
    const double* p = set.points.data();
    // Over every other city, so that cities off the grid's cities are
    // queried too.
    std::vector<std::uint32_t> some;
    for (std::uint32_t c = 0; c < n; c += 2) some.push_back(c);
    const CellGrid grid(p, some.size(), [&](std::size_t k) { return some[k]; });
    for (std::uint32_t t = 0; t < n; t += 7) {
      std::vector<int> read(grid.cells(), 0);
      std::size_t rings = 0;
      bool bound_held = true;
      grid.for_each_ring_cell(
          p[2 * t], p[2 * t + 1], [&](std::uint32_t at) { ++read[at]; },
          [&](double bound) {
            ++rings;
            for (std::uint32_t at = 0; at < grid.cells(); ++at) {
              if (read[at] != 0) continue;
              for (std::uint32_t e = grid.first(at); e < grid.first(at + 1); ++e) {
                const std::uint32_t c = grid.member(e);
                if (std::hypot(p[2 * c] - p[2 * t], p[2 * c + 1] - p[2 * t + 1]) < bound)
                  bound_held = false;
              }
            }
            return false;
          });
      ASSERT_TRUE(bound_held) << "from city " << t;
      ASSERT_EQ(read, std::vector<int>(grid.cells(), 1)) << "from city " << t;
      ASSERT_GE(rings, 1u);
    }
  }
}

TEST(CellGrid, StopsAfterTheRingItIsToldTo) {
  const std::vector<PointSet> sets = point_sets();
  const double* p = sets[0].points.data();
  const CellGrid grid(p, sets[0].points.size() / 2,
                      [](std::size_t k) { return static_cast<std::uint32_t>(k); });
  for (std::size_t stop : {1u, 2u, 4u}) {
    std::size_t cells = 0, rings = 0;
    grid.for_each_ring_cell(
        5e3, 5e3, [&](std::uint32_t) { ++cells; }, [&](double) { return ++rings == stop; });
    EXPECT_EQ(rings, stop);
    // Ring r of a place inside the grid holds (2r + 1)^2 - (2r - 1)^2 cells.
    EXPECT_EQ(cells, (2 * stop - 1) * (2 * stop - 1));
  }
}
