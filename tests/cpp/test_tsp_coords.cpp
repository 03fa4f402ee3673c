// The tour over points: every distance rule against published tour lengths
// and hand-worked pairs, and the kind against the matrix kind built from the
// same points (values, deltas of every move kind, scans), bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "common/failure.h"
#include "common/point_distance.h"
#include "io/io.h"
#include "problem/array_problem.h"
#include "problem/evaluation.h"
#include "tour/greedy_tour.h"
#include "tour/nearest_neighbours.h"

namespace vornik {
namespace {

std::string test_data(const char* name) { return std::string(VORNIK_TEST_DATA) + "/" + name; }

// Stricter than ==, which takes 0.0 and -0.0 as equal, and also usable for NaN, which == finds
// unequal to itself.
bool same_bits(double x, double y) {
  return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// The coordinates of a TSPLIB file's NODE_COORD_SECTION, without the ids.
std::vector<double> tsplib_points(const std::string& path, std::size_t dim) {
  std::ifstream in(path);
  std::string line;
  // Reads past the header. If the file or the section is missing, the stream has failed by the end
  // of this loop and the result is an empty list.
  while (std::getline(in, line) && line.find("NODE_COORD_SECTION") == std::string::npos) {
  }
  std::vector<double> points;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double id;
    // The first line that does not start with a number, such as EOF, ends the section. The id is
    // dropped, so a point's index is its position in the file.
    if (!(fields >> id)) break;
    for (std::size_t k = 0; k < dim; ++k) {
      double c;
      fields >> c;
      points.push_back(c);
    }
  }
  return points;
}

State tour_file(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  State tour;
  // Numbers are taken as written, without subtracting 1, so these files must already count cities
  // from 0. Blank lines and lines with a '#' are passed over; other text makes std::stoul throw.
  while (std::getline(in, line))
    if (line.find('#') == std::string::npos && !line.empty()) tour.push_back(std::stoul(line));
  return tour;
}

// The seed is fixed, so two move types made with the same kind and size draw the same sequence of
// random moves. The comparison of the two problem kinds below depends on this.
MoveType sized(MoveKind kind, std::uint32_t n) {
  MoveType m = MoveType::simple(kind, Xoshiro128pp::from_seed(11));
  m.set_size(n);
  return m;
}

// ---- the rules ---------------------------------------------------------------

TEST(PointRules, PublishedOptimalTourLengths) {
  struct Case {
    const char* instance;
    const char* tour;
    PointRule rule;
    double length;
  };
  // TSPLIB's optima; each instance's own rule reproduces it.
  const Case cases[] = {
      {"att48.tsp", "att48.opt.tour.txt", PointRule::Att, 10628},
      {"ulysses16.tsp", "ulysses16.opt.tour.txt", PointRule::Geo, 6859},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    const Evaluation e = Evaluation::tsp_coords(c.rule, tsplib_points(test_data(c.instance), 2));
    const State tour = tour_file(test_data(c.tour));
    // Also catches a data file that could not be opened, since the readers above then return empty
    // lists instead of failing.
    ASSERT_EQ(tour.size(), e.size());
    // Exact comparison works because these rules give whole numbers, whose sums a double holds
    // without rounding.
    EXPECT_EQ(e.eval(tour), c.length);
  }
  // berlin52's coordinates under EUC_2D: TSPLIB's 7542.
  const Evaluation berlin = Evaluation::tsp_coords(
      PointRule::Euc2d, read_csv(std::string(VORNIK_BUNDLED_DATA) + "/berlin52.coord2d.txt"));
  EXPECT_EQ(berlin.eval(tour_file(test_data("berlin52.opt.tour.txt"))), 7542);
}

TEST(PointRules, HandWorkedPairs) {
  struct Case {
    PointRule rule;
    std::vector<double> a, b;
    double distance;
  };
  // The Man rules round the sum, not the parts: 1.25 + 1.25 = 2.5 gives 3, whereas rounding each
  // part first would give 1 + 1 = 2. In the same way 1 + 1.2 + 0.3 gives 3 and not 1 + 1 + 0 = 2.
  // The Att rule divides the squared length by 10 before the root, so a distance of 10 becomes
  // sqrt(100 / 10).
  const Case cases[] = {
      {PointRule::Euclidean, {0, 0}, {3, 4}, 5.0},
      {PointRule::Euclidean, {1, 1}, {2, 2}, std::sqrt(2.0)},
      {PointRule::Euc2d, {0, 0}, {1, 1}, 1.0},      // 1.414 rounds down
      {PointRule::Euc2d, {0, 0}, {1.5, 2}, 3.0},    // 2.5 rounds up
      {PointRule::Ceil2d, {0, 0}, {3, 4}, 5.0},     // exact stays
      {PointRule::Ceil2d, {0, 0}, {3, 4.01}, 6.0},  // anything above rounds up
      {PointRule::Att, {0, 0}, {10, 0}, 4.0},       // sqrt(10) = 3.16: nint 3 < r, so 4
      {PointRule::Att, {0, 0}, {30, 40}, 16.0},     // sqrt(250) = 15.81: nint 16 >= r
      {PointRule::Att, {0, 0}, {0, 10}, 4.0},
      {PointRule::Man2d, {0, 0}, {1.25, -1.25}, 3.0},  // 2.5 rounds up
      {PointRule::Man2d, {5, 5}, {2, 1}, 7.0},
      {PointRule::Max2d, {0, 0}, {1.4, -2.6}, 3.0},  // max(nint 1.4, nint 2.6)
      {PointRule::Max2d, {0, 0}, {2.5, 0.2}, 3.0},
      {PointRule::Euc3d, {0, 0, 0}, {1, 2, 2}, 3.0},
      {PointRule::Euc3d, {0, 0, 0}, {1, 1, 1}, 2.0},       // 1.73 rounds up
      {PointRule::Man3d, {0, 0, 0}, {1, -1.2, 0.3}, 3.0},  // 2.5 rounds up
      {PointRule::Max3d, {0, 0, 0}, {1.4, 0.2, -2.5}, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rule));
    std::vector<double> points = c.a;
    // Points are one flat list without separators, city 0 first; the rule alone tells how many
    // numbers make up a point.
    points.insert(points.end(), c.b.begin(), c.b.end());
    const Evaluation e = Evaluation::tsp_coords(c.rule, points);
    ASSERT_EQ(e.size(), 2u);
    // The tour of two cities runs the edge both ways.
    EXPECT_EQ(e.eval({0, 1}), c.distance + c.distance);
    EXPECT_EQ(e.eval({1, 0}), c.distance + c.distance);
  }
}

TEST(PointRules, GeoConvertsDegreesAndMinutes) {
  // 38.24 is 38 degrees 24 minutes = 38.4 degrees, with TSPLIB's pi.
  EXPECT_DOUBLE_EQ(geo_radians(38.24), 3.141592 * 38.4 / 180.0);
  // The sign covers the minutes too: -5.21 is -(5 + 21/60) = -5.35 degrees, not -5 degrees plus 21
  // minutes.
  EXPECT_DOUBLE_EQ(geo_radians(-5.21), -3.141592 * (5.0 + 21.0 / 60.0) / 180.0);
  // The matrix built from the same points holds TSPLIB's GEO distances, and a
  // point's distance to itself is 0 on both sides.
  const std::vector<double> points = tsplib_points(test_data("ulysses16.tsp"), 2);
  const Matrix m = point_distance_matrix(PointRule::Geo, stored_points(PointRule::Geo, points));
  EXPECT_EQ(m[0][1], 509.0);  // TSPLIB ulysses16, first row
  // The GEO formula adds 1 before truncating, so applied to a point and itself it would give 1.
  // The diagonal therefore needs a case of its own.
  EXPECT_EQ(m[0][0], 0.0);
  // A tour of one city consists of the edge from that city to itself, which brings the same
  // special case up on the points side.
  EXPECT_EQ(Evaluation::tsp_coords(PointRule::Geo, {38.24, 20.42}).eval({0}), 0.0);
}

TEST(PointRules, TrailingPartialPointIsIgnored) {
  // Five numbers at two per point make two points and leave the 7 over; below, eight numbers at
  // three per point leave both 9s over.
  EXPECT_EQ(Evaluation::tsp_coords(PointRule::Euclidean, {0, 0, 3, 4, 7}).size(), 2u);
  EXPECT_EQ(Evaluation::tsp_coords(PointRule::Euc3d, {0, 0, 0, 1, 2, 2, 9, 9}).size(), 2u);
}

// ---- the kind against the matrix it stands for ------------------------------

const PointRule kRules[] = {
    PointRule::Euclidean, PointRule::Euc2d, PointRule::Ceil2d, PointRule::Att,   PointRule::Geo,
    PointRule::Man2d,     PointRule::Max2d, PointRule::Euc3d,  PointRule::Man3d, PointRule::Max3d};

// Random points with repeated points and repeated coordinates, so that
// zero-length edges and ties occur.
std::vector<double> random_points(PointRule rule, std::size_t n, std::mt19937_64& rng) {
  const std::size_t dim = point_dimension(rule);
  // GEO coordinates are read as degrees and minutes, so a value such as 79.99 means 79 + 99/60 =
  // 80.65 degrees. A limit of 80 thus keeps latitudes short of the poles.
  std::uniform_real_distribution<double> u(rule == PointRule::Geo ? -80.0 : -500.0,
                                           rule == PointRule::Geo ? 80.0 : 500.0);
  std::vector<double> points;
  for (std::size_t p = 0; p < n; ++p) {
    // About one point in five is a full copy of an earlier one. The first point has nothing to
    // copy, and p = 0 would also make the remainder below undefined.
    if (p > 0 && rng() % 5 == 0) {
      const std::size_t q = rng() % p;
      for (std::size_t k = 0; k < dim; ++k) points.push_back(points[q * dim + k]);
      continue;
    }
    for (std::size_t k = 0; k < dim; ++k) points.push_back(u(rng));
    // About one of four of the remaining points shares its first coordinate with an earlier point,
    // which gives equal distances without equal places.
    if (p > 0 && rng() % 4 == 0) points[p * dim] = points[(rng() % p) * dim];
  }
  return points;
}

// The table goes through stored_points first, so that both sides compute from the same prepared
// numbers; equality to the last bit depends on that.
Evaluation matrix_twin(PointRule rule, const std::vector<double>& points) {
  return Evaluation::tsp(point_distance_matrix(rule, stored_points(rule, points)));
}

// Two problems, one over points and one over the table, are kept in the same state and asked the
// same questions. After each round both take the same move, so later rounds compare states reached
// through do_mov and not just the starting one.
TEST(TspCoords, ValuesAndDeltasEqualTheMatrixKind) {
  std::mt19937_64 rng(2024);
  for (PointRule rule : kRules) {
    // The smallest sizes are the delicate ones: a single city has no other city to trade with, and
    // in tours of two or three cities the edges that a move removes and adds overlap.
    for (std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 9u, 23u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(rule)) + " n=" + std::to_string(n));
      const std::vector<double> points = random_points(rule, n, rng);
      const Evaluation coords = Evaluation::tsp_coords(rule, points);
      const Evaluation table = matrix_twin(rule, points);
      ASSERT_EQ(coords.size(), n);
      ASSERT_TRUE(table.symmetric());
      for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse, MoveKind::Tsp}) {
        ArrayProblem pc(sized(kind, n), coords);
        ArrayProblem pt(sized(kind, n), table);
        for (int round = 0; round < 4; ++round) {
          ASSERT_TRUE(same_bits(pc.eval(), pt.eval()));
          // Asks the evaluation for the whole tour directly, besides the value the problem object
          // reports, so a difference between the two paths shows up as well.
          ASSERT_TRUE(same_bits(coords.eval(pc.state()), table.eval(pt.state())));
          std::vector<double> dc, dt;
          pc.delta_all(dc);
          pt.delta_all(dt);
          ASSERT_EQ(dc.size(), dt.size());
          for (std::size_t k = 0; k < dc.size(); ++k) ASSERT_TRUE(same_bits(dc[k], dt[k])) << k;
          std::size_t k = 0;
          // delta_all writes its values in the order in which get_all_mov lists the moves, so k
          // walks through both together.
          for (const Move m : pc.get_all_mov()) {
            ASSERT_TRUE(same_bits(pc.delta_eval(m), dt[k])) << m.i << "," << m.j;
            // The checked path, through the evaluation itself.
            State s = pc.state();
            ASSERT_TRUE(same_bits(coords.delta_eval(m, pc.get_move_type(), s), dt[k]));
            ++k;
          }
          // The rules differ in which of several equal deltas wins. The repeated points make such
          // ties likely, and the chosen move has to agree as well as its delta.
          for (ScanRule r : {ScanRule::FirstStrictMin, ScanRule::LastMinOrEqual,
                             ScanRule::LastMaxOrEqual, ScanRule::LastNotLess}) {
            const ScanResult a = pc.scan(r, 0.0), b = pt.scan(r, 0.0);
            ASSERT_EQ(a.found, b.found);
            ASSERT_EQ(a.move, b.move);
            ASSERT_TRUE(same_bits(a.delta, b.delta));
          }
          // Small sizes can leave no move at all, and then there is nothing to draw or apply.
          if (!dc.empty()) {
            const Move m = pc.get_mov();
            // Both generators started from one seed and have been used alike, so they must draw
            // the same move. Applying it to both sides keeps the two states in step for the next
            // round.
            ASSERT_EQ(m, pt.get_mov());
            pc.do_mov(m);
            pt.do_mov(m);
          }
        }
      }
    }
  }
}

TEST(TspCoords, CoordinateFileReaderBuildsTheSameTable) {
  const std::string berlin = std::string(VORNIK_BUNDLED_DATA) + "/berlin52.coord2d.txt";
  // The two sides reach the file by different routes: here its numbers are handed over as points,
  // below a reader turns the file straight into a distance matrix.
  const Evaluation coords = Evaluation::tsp_coords(PointRule::Euclidean, read_csv(berlin));
  const Evaluation table = Evaluation::tsp(read_coord2d_to_distance_matrix(berlin));
  ArrayProblem pc(sized(MoveKind::Reverse, 52), coords);
  ArrayProblem pt(sized(MoveKind::Reverse, 52), table);
  std::vector<double> dc, dt;
  pc.delta_all(dc);
  pt.delta_all(dt);
  for (std::size_t k = 0; k < dc.size(); ++k) ASSERT_TRUE(same_bits(dc[k], dt[k]));
  // The unrounded length of TSPLIB's optimal tour (shared data README).
  EXPECT_EQ(coords.eval(tour_file(test_data("berlin52.opt.tour.txt"))), 7544.365901904087);
}

// Having no points is accepted when the evaluation is built and gives size 0; only asking for the
// value of the empty tour fails, both directly and through a problem.
TEST(TspCoords, EmptyStateFails) {
  const Evaluation e = Evaluation::tsp_coords(PointRule::Euclidean, {});
  EXPECT_EQ(e.size(), 0u);
  EXPECT_THROW(e.eval({}), InternalFailure);
  ArrayProblem p(sized(MoveKind::Swap, 0), e);
  EXPECT_THROW(p.eval(), InternalFailure);
}

// ---- nearest-neighbour lists -------------------------------------------------

// Each row of the full table ranked by (distance, index), the point itself left out.
std::vector<std::uint32_t> ranked_rows(PointRule rule, const std::vector<double>& stored,
                                       std::uint32_t k) {
  const Matrix m = point_distance_matrix(rule, stored);
  const std::size_t n = m.size();
  // A city has at most n - 1 neighbours. The test for n > 0 keeps the unsigned subtraction from
  // wrapping round to a huge width when there are no points.
  const std::size_t width = std::min<std::size_t>(k, n > 0 ? n - 1 : 0);
  std::vector<std::uint32_t> lists;
  for (std::size_t p = 0; p < n; ++p) {
    std::vector<std::pair<double, std::uint32_t>> row;
    for (std::size_t q = 0; q < n; ++q)
      if (q != p) row.push_back({m[p][q], static_cast<std::uint32_t>(q)});
    // Pairs compare by distance first and then by index, so ties go to the smaller number: (5, 2),
    // (3, 7), (3, 4) yield the list 4, 7, 2.
    std::sort(row.begin(), row.end());
    for (std::size_t r = 0; r < width; ++r) lists.push_back(row[r].second);
  }
  return lists;
}

TEST(NearestNeighbours, EqualRankedRowsOfTheFullTable) {
  std::mt19937_64 rng(99);
  for (PointRule rule : kRules) {
    for (std::uint32_t n : {0u, 1u, 2u, 3u, 17u, 400u}) {
      const std::vector<double> stored = stored_points(rule, random_points(rule, n, rng));
      const std::size_t all = n > 0 ? n - 1 : 0;
      // Full rows are ranked once per point set, and the expected lists for each k are cut from
      // them.
      const std::vector<std::uint32_t> full = ranked_rows(rule, stored, n);
      // 500 exceeds the number of neighbours at each tested size and must be cut to n - 1, while 0
      // must give an empty result.
      for (std::uint32_t k : {0u, 1u, 5u, 16u, 500u}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(rule)) + " n=" + std::to_string(n) +
                     " k=" + std::to_string(k));
        const std::size_t width = std::min<std::size_t>(k, all);
        std::vector<std::uint32_t> expected;
        // Row p starts at p * all, and its first width entries are the nearest. With n = 17 and k
        // = 5, row 3 contributes entries 48 to 52.
        for (std::size_t p = 0; p < n; ++p)
          expected.insert(expected.end(), full.begin() + p * all, full.begin() + p * all + width);
        ASSERT_EQ(nearest_neighbours(rule, stored, k), expected);
      }
    }
  }
}

TEST(NearestNeighbours, GridWithManyTiesAndStackedPoints) {
  // A lattice (every city has up to four neighbours at the same distance),
  // a column of cities at one place, and integer rules that tie even more.
  std::vector<double> grid;
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 15; ++y) grid.insert(grid.end(), {x * 1000.0, y * 2720.0});
  // This place is already lattice city 5 * 15 + 2 = 77, so seven cities lie on it: 77 and 300 to
  // 305. Each has six neighbours at distance 0, ordered by index alone.
  for (int k = 0; k < 6; ++k) grid.insert(grid.end(), {5000.0, 5440.0});
  for (PointRule rule : {PointRule::Euclidean, PointRule::Ceil2d, PointRule::Att, PointRule::Man2d,
                         PointRule::Max2d}) {
    SCOPED_TRACE(static_cast<int>(rule));
    EXPECT_EQ(nearest_neighbours(rule, grid, 10), ranked_rows(rule, grid, 10));
  }
}

TEST(NearestNeighbours, RefusesPointsThatAreNotFinite) {
  // Distances with NaN cannot be ranked, and two points sharing an infinite coordinate would have
  // inf - inf = NaN between them, so such input is refused instead of sorted.
  EXPECT_THROW(nearest_neighbours(PointRule::Euclidean, {0, 0, NAN, 1, 2, 2}, 2), Rejection);
  EXPECT_THROW(nearest_neighbours(PointRule::Euclidean, {0, 0, INFINITY, 1}, 2), Rejection);
}

// ---- greedy start tour ---------------------------------------------------------

bool is_permutation_of_n(const State& s, std::size_t n) {
  State sorted = s;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, entry k must be k. A repeated city shows at once: {0, 0, 2} fails at k = 1. The
  // size check afterwards catches tours that are merely too short or too long.
  for (std::size_t k = 0; k < sorted.size(); ++k)
    if (sorted[k] != k) return false;
  return sorted.size() == n;
}

// With repeated points many edges have equal length, so equal tours require the same choice among
// ties, not just the same distances.
TEST(GreedyTour, SameTourOverPointsAndOverTheirMatrix) {
  std::mt19937_64 rng(5);
  for (PointRule rule : kRules) {
    for (std::uint32_t n : {0u, 1u, 2u, 3u, 4u, 30u, 300u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(rule)) + " n=" + std::to_string(n));
      const std::vector<double> points = random_points(rule, n, rng);
      const State tour = greedy_tour(Evaluation::tsp_coords(rule, points));
      ASSERT_TRUE(is_permutation_of_n(tour, n));
      EXPECT_EQ(tour, greedy_tour(matrix_twin(rule, points)));
    }
  }
}

// Chaining the paths by a grid of their free ends (large instances) joins the
// same ends as comparing every one, on points spread out, on a small integer
// lattice (ties everywhere, points at one place), in one column, and far from
// the origin with small gaps (rounding across a cell's edge).
TEST(GreedyTour, ChainingByGridJoinsTheSameEnds) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(0.0, 1e5);
  std::uniform_int_distribution<int> lattice(0, 40);
  const std::uint32_t n = 4000;
  std::vector<std::vector<double>> sets(4, std::vector<double>(2 * n));
  for (std::uint32_t c = 0; c < 2 * n; ++c) {
    sets[0][c] = u(rng);
    sets[1][c] = lattice(rng);
    sets[2][c] = c % 2 == 0 ? 7.0 : lattice(rng);
    sets[3][c] = 1e9 + u(rng) * 1e-3;
  }
  for (PointRule rule : {PointRule::Euclidean, PointRule::Euc2d, PointRule::Ceil2d}) {
    for (std::size_t s = 0; s < sets.size(); ++s) {
      SCOPED_TRACE(std::to_string(static_cast<int>(rule)) + " set " + std::to_string(s));
      const Evaluation e = Evaluation::tsp_coords(rule, sets[s]);
      const State every = greedy_tour(e, GreedyChaining::EveryEnd);
      ASSERT_TRUE(is_permutation_of_n(every, n));
      EXPECT_EQ(greedy_tour(e, GreedyChaining::Grid), every);
    }
  }
}

TEST(GreedyTour, PointsOnALineAreVisitedInOrder) {
  // Greedy takes every gap between neighbours on the line: one path, read
  // from its end with the smaller number (city 1, at 0).
  const std::vector<double> points{5, 0, 0, 0, 2, 0, 9, 0, 7, 0, 1, 0};
  // Cities 1, 5, 2, 0, 4, 3 lie at 0, 1, 2, 5, 7, 9. The edges of length 1 come first (1-5 and
  // 5-2), then those of length 2 (0-4 and 4-3); 1-2 is also 2 long but would close a loop. The gap
  // 2-0 of length 3 joins the two pieces.
  const State tour = greedy_tour(Evaluation::tsp_coords(PointRule::Euclidean, points));
  EXPECT_EQ(tour, (State{1, 5, 2, 0, 4, 3}));
}

TEST(GreedyTour, CloseToTheOptimumOnBerlin52) {
  const Evaluation e = Evaluation::tsp_coords(
      PointRule::Euc2d, read_csv(std::string(VORNIK_BUNDLED_DATA) + "/berlin52.coord2d.txt"));
  const double length = e.eval(greedy_tour(e));
  // No tour can be shorter than the optimum, so a smaller length would point to wrong distances or
  // a tour that misses cities.
  EXPECT_GE(length, 7542);
  EXPECT_LE(length, 7542 * 1.3);  // greedy is typically 15-25% above the optimum
}

TEST(GreedyTour, AsymmetricTableAndRefusedKinds) {
  std::mt19937_64 rng(8);
  Matrix d(40, std::vector<double>(40, 0.0));
  std::uniform_real_distribution<double> u(1, 100);
  // Each direction gets its own random length, and the diagonal is filled too, so an edge from a
  // city to itself looks as attractive as the others and still must not be taken.
  for (auto& row : d)
    for (double& x : row) x = u(rng);
  EXPECT_TRUE(is_permutation_of_n(greedy_tour(Evaluation::tsp(d)), 40));
  // A tour is built only for the travelling salesman kinds. The last case is of the right kind,
  // but its second row is one entry short.
  EXPECT_THROW(greedy_tour(Evaluation::qap(d, d)), Rejection);
  EXPECT_THROW(greedy_tour(Evaluation::empty_bins({1, 2}, 3)), Rejection);
  EXPECT_THROW(greedy_tour(Evaluation::tsp({{0, 1}, {1}})), Rejection);
}

}  // namespace
}  // namespace vornik
