// The kernel table (every evaluation kind x every move kind) against the
// definition of a delta: the objective after the move minus the objective
// before, by the checked evaluation. And the tables an evaluation shares with
// its copies and with the problems built from it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "problem/array_problem.h"
#include "tour/neighbor_lists.h"

namespace vornik {
namespace {

Matrix random_matrix(std::size_t n, std::mt19937_64& rng, bool symmetric) {
  std::uniform_real_distribution<double> u(1.0, 9.0);
  Matrix m(n, std::vector<double>(n, 0.0));
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q < n; ++q) m[p][q] = (symmetric && q < p) ? m[q][p] : u(rng);
  return m;
}

struct Instance {
  std::string name;
  Evaluation evaluation;
};

// One instance per row of the table, and per formula choice within a row.
std::vector<Instance> every_row(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(1.0, 6.0);
  std::vector<double> w(n), points(2 * n);
  for (double& x : w) x = u(rng);
  for (double& x : points) x = 100.0 * u(rng);
  return {
      {"empty_bins", Evaluation::empty_bins(w, 10.0)},
      {"empty_space", Evaluation::empty_space(w, 10.0)},
      {"empty_space_exp", Evaluation::empty_space_exp(w, 10.0)},
      {"tsp sym", Evaluation::tsp(random_matrix(n, rng, true))},
      {"tsp asym", Evaluation::tsp(random_matrix(n, rng, false))},
      {"tsp points", Evaluation::tsp_coords(PointRule::Euclidean, points)},
      {"tsp points att", Evaluation::tsp_coords(PointRule::Att, points)},
      {"qap sym", Evaluation::qap(random_matrix(n, rng, true), random_matrix(n, rng, true))},
      {"qap asym D", Evaluation::qap(random_matrix(n, rng, false), random_matrix(n, rng, true))},
      {"qap asym F", Evaluation::qap(random_matrix(n, rng, true), random_matrix(n, rng, false))},
      {"qap_full sym",
       Evaluation::qap_full(random_matrix(n, rng, true), random_matrix(n, rng, true))},
      {"qap_full asym",
       Evaluation::qap_full(random_matrix(n, rng, false), random_matrix(n, rng, false))},
  };
}

// Every route to a delta agrees with the objective's change: the single-move
// call, the scan's pick and the whole-neighbourhood list. A cell wired to
// the wrong formula differs by far more than rounding.
TEST(KernelTable, EveryCellRatesTheChangeOfTheObjective) {
  std::mt19937_64 rng(31);
  const std::size_t n = 9;
  for (const Instance& inst : every_row(n, rng)) {
    for (MoveKind kind : {MoveKind::Swap, MoveKind::Tsp, MoveKind::Reverse, MoveKind::OrOpt}) {
      SCOPED_TRACE(inst.name + ", move kind " + std::to_string(int(kind)));
      ArrayProblem p(MoveType::simple(kind, Xoshiro128pp::from_seed(5)), inst.evaluation);
      MoveType shuffle = MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(6));
      shuffle.set_size(n);
      for (int k = 0; k < 20; ++k) p.do_mov(shuffle.get_mov(), &shuffle);
      const std::vector<Move> moves = p.get_all_mov();
      std::vector<double> all;
      p.delta_all(all);
      ASSERT_EQ(all.size(), moves.size());
      const double before = p.eval();
      double lowest = INFINITY;
      for (std::size_t k = 0; k < moves.size(); ++k) {
        const double d = p.delta_eval(moves[k]);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(d), std::bit_cast<std::uint64_t>(all[k]));
        p.do_mov(moves[k]);
        const double changed = p.evaluation().eval(p.state()) - before;
        p.do_mov(p.get_move_type().inverse(moves[k]));
        EXPECT_NEAR(d, changed, 1e-9 * (1.0 + std::fabs(before)))
            << "move " << moves[k].i << " " << moves[k].j;
        lowest = std::fmin(lowest, d);
      }
      const ScanResult best = p.scan(ScanRule::FirstStrictMin, INFINITY);
      ASSERT_TRUE(best.found);
      EXPECT_EQ(best.delta, lowest);
    }
  }
}

// A scan over points shares distances between rows of moves: its deltas,
// for every rule and for rows of every length, are the single-move formula's
// own doubles; a scan that stops early and the next scan start clean.
TEST(KernelTable, ScansOverPointsRateEveryMoveAsTheSingleMoveFormula) {
  std::mt19937_64 rng(33);
  std::uniform_real_distribution<double> u(-500.0, 500.0);
  const PointRule rules[] = {PointRule::Euclidean, PointRule::Euc2d, PointRule::Ceil2d,
                             PointRule::Att,       PointRule::Geo,   PointRule::Man2d,
                             PointRule::Max2d,     PointRule::Euc3d, PointRule::Man3d,
                             PointRule::Max3d};
  for (PointRule rule : rules) {
    for (std::size_t n : {2, 3, 4, 5, 41}) {
      std::vector<double> points(point_dimension(rule) * n);
      // GEO reads DDD.MM degrees: keep them on the globe.
      for (double& x : points) x = rule == PointRule::Geo ? u(rng) / 6.0 : u(rng);
      const Evaluation e = Evaluation::tsp_coords(rule, stored_points(rule, points));
      for (MoveKind kind : {MoveKind::Swap, MoveKind::Tsp, MoveKind::Reverse}) {
        SCOPED_TRACE("rule " + std::to_string(int(rule)) + ", n " + std::to_string(n) +
                     ", move kind " + std::to_string(int(kind)));
        ArrayProblem p(MoveType::simple(kind, Xoshiro128pp::from_seed(7)), e);
        MoveType shuffle = MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(8));
        shuffle.set_size(static_cast<std::uint32_t>(n));
        for (std::size_t k = 0; k < 3 * n; ++k) p.do_mov(shuffle.get_mov(), &shuffle);
        // A scan cut short after its second row leaves nothing behind.
        struct Stop {};
        int rows = 0;
        auto stop_after_two = [&rows] {
          if (++rows == 2) throw Stop{};
        };
        try {
          p.scan(ScanRule::FirstStrictMin, INFINITY, nullptr, RowHook(stop_after_two));
        } catch (const Stop&) {
        }
        const std::vector<Move> moves = p.get_all_mov();
        std::vector<double> all;
        p.delta_all(all);
        ASSERT_EQ(all.size(), moves.size());
        for (std::size_t k = 0; k < moves.size(); ++k)
          ASSERT_EQ(std::bit_cast<std::uint64_t>(p.delta_eval(moves[k])),
                    std::bit_cast<std::uint64_t>(all[k]))
              << "move " << moves[k].i << " " << moves[k].j;
      }
    }
  }
}

// Copies of an evaluation, and the problems built from it, read one set of
// tables: a further problem costs its state, not another n x n table.
TEST(KernelTable, CopiesShareTheTablesAndTheNeighbourLists) {
  std::mt19937_64 rng(32);
  const Evaluation e = Evaluation::tsp(random_matrix(30, rng, true));
  const Evaluation copy = e;
  EXPECT_EQ(copy.distance_table().distance, e.distance_table().distance);
  std::vector<ArrayProblem> problems;
  problems.reserve(5);
  for (int k = 0; k < 5; ++k)
    problems.emplace_back(MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(k)), e);
  for (const ArrayProblem& p : problems)
    EXPECT_EQ(p.evaluation().distance_table().distance, e.distance_table().distance);
  // Lists built through one copy are the lists every other copy gets.
  EXPECT_EQ(neighbor_lists(problems[2].evaluation(), 5), neighbor_lists(copy, 5));
  // Another evaluation has tables and lists of its own.
  const Evaluation rebuilt = Evaluation::tsp(random_matrix(30, rng, true));
  EXPECT_NE(rebuilt.distance_table().distance, e.distance_table().distance);
  EXPECT_NE(neighbor_lists(rebuilt, 5), neighbor_lists(e, 5));
}

}  // namespace
}  // namespace vornik
