#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "local_search/bin_search/groups.h"
#include "local_search/bin_search/pool_search.h"
#include "problem/array_problem.h"
#include "problem/or_opt_move.h"
#include "test_searches_support.h"

namespace vornik {
namespace {

using testing_support::simple;

// Integer weights 0..12 with capacity 10, so some items are heavier than a
// bin and some weigh nothing.
std::vector<double> weights(std::mt19937_64& rng, std::uint32_t n) {
  std::uniform_int_distribution<int> v(0, 12);
  std::vector<double> w(n);
  for (auto& x : w) x = v(rng);
  return w;
}

// Every move of every kind: the fast single-move delta, the checked path,
// the whole-neighbourhood scan and the best move of a scan all equal the
// change of the value, bit for bit (both sides pack the same items in the
// same order).
TEST(BinPackingDeltas, EveryMoveKindEqualsTheChangeOfTheValue) {
  for (MoveKind kind : {MoveKind::Swap, MoveKind::Tsp, MoveKind::Reverse, MoveKind::OrOpt}) {
    for (std::uint32_t n : {1u, 2u, 3u, 5u, 9u}) {
      std::mt19937_64 rng(n * 7 + static_cast<unsigned>(kind));
      const Evaluation e = Evaluation::bin_packing(weights(rng, n), 10.0);
      ArrayProblem p(simple(kind), e);
      for (int shuffle = 0; shuffle < 4; ++shuffle) {
        State s = p.state();
        std::shuffle(s.begin(), s.end(), rng);
        p.set_state(s);
        std::vector<double> all;
        p.delta_all(all);
        const std::vector<Move> moves = p.get_all_mov();
        ASSERT_EQ(all.size(), moves.size());
        double lowest = 0.0;
        for (std::size_t k = 0; k < moves.size(); ++k) {
          const double before = p.eval();
          const double delta = p.delta_eval(moves[k]);
          State copy = p.state();
          const double checked = e.delta_eval(moves[k], p.get_move_type(), copy);
          p.do_mov(moves[k]);
          const double after = p.eval();
          EXPECT_EQ(after, e.eval(p.state()));
          p.do_mov(p.get_move_type().inverse(moves[k]));
          EXPECT_EQ(delta, after - before) << "n = " << n << " move " << k;
          EXPECT_EQ(checked, delta) << "n = " << n << " move " << k;
          EXPECT_EQ(all[k], delta) << "n = " << n << " move " << k;
          lowest = std::min(lowest, delta);
        }
        const ScanResult best = p.scan(ScanRule::FirstStrictMin, 0.0);
        if (lowest < 0.0) {
          EXPECT_EQ(best.delta, lowest);
        }
      }
    }
  }
}

TEST(BinPackingValue, CeilIsTheBinCountOfThePacking) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 50; ++round) {
    const std::uint32_t n = 1 + static_cast<std::uint32_t>(rng() % 20);
    const Evaluation e = Evaluation::bin_packing(weights(rng, n), 10.0);
    State s(n);
    for (std::uint32_t k = 0; k < n; ++k) s[k] = k;
    std::shuffle(s.begin(), s.end(), rng);
    const double value = e.eval(s);
    EXPECT_EQ(std::ceil(value), static_cast<double>(e.packing(s).size()));
    EXPECT_EQ(e.eval_perm(s), value);
  }
}

bins::Groups random_groups(std::mt19937_64& rng, const std::vector<double>& w, double cap) {
  // Next fit of a random order: a feasible packing, usually far from a
  // local optimum.
  const auto n = static_cast<std::uint32_t>(w.size());
  State s(n);
  for (std::uint32_t k = 0; k < n; ++k) s[k] = k;
  std::shuffle(s.begin(), s.end(), rng);
  const Evaluation e = Evaluation::bin_packing(w, cap);
  return bins::groups_of(e.packing(s), w.data(), n, cap);
}

std::vector<std::vector<std::uint32_t>> sorted_bins(Packing p) {
  for (auto& b : p) std::sort(b.begin(), b.end());
  std::sort(p.begin(), p.end());
  return p;
}

// After a descent, the canonical order packs into exactly the descended
// bins; and the descent never adds a bin nor lowers the sum of squares.
TEST(BinGroups, CanonicalOrderOfALocalOptimumPacksIntoItsBins) {
  std::mt19937_64 rng(9);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 1 + static_cast<std::uint32_t>(rng() % 40);
    const std::vector<double> w = weights(rng, n);
    bins::Groups g = random_groups(rng, w, 10.0);
    const std::uint32_t bins_before = g.bins();
    const double squares_before = g.squares();
    ASSERT_TRUE(bins::descend(g));
    EXPECT_LE(g.bins(), bins_before);
    if (g.bins() == bins_before) {
      EXPECT_GE(g.squares(), squares_before);
    }
    for (std::uint32_t b = 0; b < g.bins(); ++b)
      EXPECT_TRUE(g.fill[b] <= 10.0 || g.items[b].size() == 1);
    const Evaluation e = Evaluation::bin_packing(w, 10.0);
    EXPECT_EQ(sorted_bins(e.packing(bins::canonical_order(g))), sorted_bins(g.packing()))
        << "round " << round;
  }
}

// A pool search that succeeds has every item in fewer bins, none over
// the capacity but a heavy item alone.
TEST(BinGroups, PoolSearchSuccessHasOneBinFewer) {
  std::mt19937_64 rng(3);
  Xoshiro128pp random = Xoshiro128pp::from_seed(1);
  int successes = 0;
  for (int round = 0; round < 100; ++round) {
    const std::uint32_t n = 10 + static_cast<std::uint32_t>(rng() % 30);
    const std::vector<double> w = weights(rng, n);
    const bins::Groups start = random_groups(rng, w, 10.0);
    bins::PoolSearch pool(start, random, 1 + round % 3);
    for (int step = 0; step < 2000; ++step) {
      if (!pool.step()) continue;
      const bins::Groups& g = pool.groups();
      EXPECT_LT(g.bins(), start.bins());
      std::vector<std::uint32_t> seen;
      for (std::uint32_t b = 0; b < g.bins(); ++b) {
        EXPECT_TRUE(g.fill[b] <= 10.0 || g.items[b].size() == 1);
        for (auto x : g.items[b]) {
          EXPECT_EQ(g.bin_of[x], b);
          seen.push_back(x);
        }
      }
      std::sort(seen.begin(), seen.end());
      ASSERT_EQ(seen.size(), n);
      for (std::uint32_t k = 0; k < n; ++k) EXPECT_EQ(seen[k], k);
      ++successes;
      break;
    }
  }
  EXPECT_GT(successes, 10);
}

TEST(BinPackingEvaluation, RefusesWeightsAndCapacitiesWithoutMeaning) {
  EXPECT_THROW(Evaluation::bin_packing({1.0, -0.5}, 10.0), Rejection);
  EXPECT_THROW(Evaluation::bin_packing({NAN}, 10.0), Rejection);
  EXPECT_THROW(Evaluation::bin_packing({1.0}, 0.0), Rejection);
  EXPECT_THROW(Evaluation::bin_packing({1.0}, INFINITY), Rejection);
  EXPECT_NO_THROW(Evaluation::bin_packing({11.0, 0.0}, 10.0));
}

}  // namespace
}  // namespace vornik
