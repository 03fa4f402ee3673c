// Robust tabu search: the incremental swap-delta table against deltas summed
// afresh, the assignment memory against a plain reading of its rules, whole
// plain runs against a plain reference run on both delta sources, and the
// perturbations, phase restarts and the stuck rule of the default search
// against their definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "local_search/robust_tabu_search/assignment_memory.h"
#include "local_search/robust_tabu_search/first_phase.h"
#include "local_search/robust_tabu_search/phase_restart.h"
#include "local_search/robust_tabu_search/phase_watch.h"
#include "local_search/robust_tabu_search/robust_tabu_search.h"
#include "local_search/robust_tabu_search/swap_delta_sources.h"
#include "local_search/robust_tabu_search/swap_delta_table.h"
#include "local_search/run_control.h"
#include "test_searches_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using TF = TerminationFunction;
using Flat = std::vector<double>;

// Small integers, negative ones and a non-zero diagonal included, so that
// every sum is exact and deltas compare with ==.
Flat random_flat(std::mt19937_64& rng, std::uint32_t n, bool symmetric) {
  std::uniform_int_distribution<int> pick(-5, 9);
  Flat m(std::size_t(n) * n);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) {
      // In a symmetric table the lower triangle is skipped here because it was already written as
      // the mirror of the upper one. Drawing it again would break the symmetry.
      if (symmetric && j < i) continue;
      m[i * n + j] = pick(rng);
      if (symmetric) m[j * n + i] = m[i * n + j];
    }
  return m;
}

// The reference value: every ordered pair of positions counts, diagonal included. For n = 2 and p
// = {1, 0} it is a00*b11 + a01*b10 + a10*b01 + a11*b00.
double full_sum(const Flat& a, const Flat& b, const State& p) {
  const std::size_t n = p.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) sum += a[i * n + j] * b[p[i] * n + p[j]];
  return sum;
}

State random_permutation(std::mt19937_64& rng, std::uint32_t n) {
  State p(n);
  std::iota(p.begin(), p.end(), 0u);
  std::shuffle(p.begin(), p.end(), rng);
  return p;
}

// Returns two different positions with the smaller first, the order in which the tests list their
// pairs. Needs n of at least 2: with one position the redraw loop would never end.
Move random_swap(std::mt19937_64& rng, std::uint32_t n) {
  std::uniform_int_distribution<std::uint32_t> pos(0, n - 1);
  std::uint32_t i = pos(rng), j = pos(rng);
  while (j == i) j = pos(rng);
  return i < j ? Move{i, j} : Move{j, i};
}

Matrix as_matrix(const Flat& m, std::uint32_t n) {
  Matrix out(n, std::vector<double>(n));
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) out[i][j] = m[i * n + j];
  return out;
}

// ---- the delta table --------------------------------------------------------

// Each symmetry combination takes another update formula.
struct Shape {
  const char* name;
  bool symmetric_a, symmetric_b;
};
const Shape kShapes[] = {
    {"both asymmetric", false, false},
    {"symmetric a", true, false},
    {"symmetric b", false, true},
    {"both symmetric", true, true},
};

TEST(SwapDeltaTable, MatchesRecomputedDeltasAfterRandomSwaps) {
  std::mt19937_64 rng(11);
  for (const Shape& shape : kShapes)
    for (std::uint32_t n : {2u, 3u, 4u, 9u, 16u}) {
      SCOPED_TRACE(std::string(shape.name) + ", n = " + std::to_string(n));
      const Flat a = random_flat(rng, n, shape.symmetric_a);
      const Flat b = random_flat(rng, n, shape.symmetric_b);
      State p = random_permutation(rng, n);
      SwapDeltaTable table(a, b, n);
      // The table starts from this permutation, and from here on p and the table must receive the
      // same swaps, or the comparisons below would be about different states.
      table.init(p.data());
      for (int step = 0; step < 60; ++step) {
        const double value = full_sum(a, b, p);
        ASSERT_EQ(table.value(), value);
        for (std::uint32_t r = 0; r < n; ++r)
          for (std::uint32_t s = r + 1; s < n; ++s) {
            // The expected delta comes from two full sums on a swapped copy, so it shares no
            // arithmetic with the table's update formulas. Checking all pairs after each swap
            // covers both pairs that touch the swapped positions and pairs that do not.
            State q = p;
            std::swap(q[r], q[s]);
            ASSERT_EQ(table.delta(r, s), full_sum(a, b, q) - value)
                << "swap (" << r << ", " << s << ") after " << step << " swaps";
          }
        const Move m = random_swap(rng, n);
        // Either order of the two positions names the same swap.
        if (step % 2)
          table.apply(m.j, m.i);
        else
          table.apply(m.i, m.j);
        std::swap(p[m.i], p[m.j]);
        ASSERT_EQ(table.permutation(), p);
      }
    }
}

// Each apply updates the stored deltas from their previous values, so rounding errors can build up
// over the 2000 swaps. The final deltas are therefore compared with recomputed ones within a
// tolerance instead of with ==.
TEST(SwapDeltaTable, FractionalDataStaysCloseToRecomputedDeltas) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> pick(-1.0, 1.0);
  const std::uint32_t n = 12;
  Flat a(n * n), b(n * n);
  for (auto& x : a) x = pick(rng);
  for (auto& x : b) x = pick(rng);
  State p = random_permutation(rng, n);
  SwapDeltaTable table(a, b, n);
  table.init(p.data());
  for (int step = 0; step < 2000; ++step) {
    const Move m = random_swap(rng, n);
    table.apply(m.i, m.j);
    std::swap(p[m.i], p[m.j]);
  }
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t s = r + 1; s < n; ++s)
      EXPECT_NEAR(table.delta(r, s), table.recompute(r, s), 1e-9);
}

// q after k random swaps, which may share positions: the permutation
// between the two then has cycles longer than two.
State swaps_away(std::mt19937_64& rng, State q, std::uint32_t k) {
  for (std::uint32_t t = 0; t < k; ++t) {
    const Move m = random_swap(rng, std::uint32_t(q.size()));
    std::swap(q[m.i], q[m.j]);
  }
  return q;
}

// rebase lands on the same table as init, bit for bit, whether it gets there
// by swaps (targets close by) or by rating afresh (far ones, or data whose
// sums round); on integer data every delta is also the exact value change.
TEST(SwapDeltaTable, RebaseLandsOnTheTableInitRates) {
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> fraction(-1.0, 1.0);
  for (const Shape& shape : kShapes)
    for (bool fractional : {false, true}) {
      const std::uint32_t n = 20;
      SCOPED_TRACE(std::string(shape.name) + (fractional ? ", fractional" : ", integer"));
      Flat a = random_flat(rng, n, shape.symmetric_a);
      const Flat b = random_flat(rng, n, shape.symmetric_b);
      if (fractional)
        for (double& x : a) x += 0.001 * std::round(1000.0 * fraction(rng));
      if (shape.symmetric_a)
        for (std::uint32_t i = 0; i < n; ++i)
          for (std::uint32_t j = 0; j < i; ++j) a[i * n + j] = a[j * n + i];
      SwapDeltaTable moved(a, b, n), fresh(a, b, n);
      EXPECT_EQ(moved.exact_updates(), !fractional);
      State p = random_permutation(rng, n);
      moved.init(p.data());
      for (std::uint32_t k : {0u, 1u, 2u, 5u, 7u, 10u, 3u, 9u}) {
        // Wander first, so that the table's sums are the updated ones.
        for (int step = 0; step < 5; ++step) {
          const Move m = random_swap(rng, n);
          moved.apply(m.i, m.j);
          std::swap(p[m.i], p[m.j]);
        }
        // k = 9 stands for a far target: one cycle through every position,
        // n - 1 swaps away.
        State target = swaps_away(rng, p, k);
        if (k == 9) std::rotate_copy(p.begin(), p.begin() + 1, p.end(), target.begin());
        const bool same = target == p;
        std::uint32_t hooks = 0;
        auto count = [&] { ++hooks; };
        moved.rebase(target.data(), RowHook(count));
        fresh.init(target.data());
        p = target;
        ASSERT_EQ(moved.permutation(), target);
        EXPECT_GE(hooks, same ? 0u : 1u);
        EXPECT_LE(hooks, n);
        const bool rated = fractional || k == 9;
        if (rated) {
          EXPECT_EQ(hooks, n);  // one call per row rated
        }
        for (std::uint32_t r = 0; r < n; ++r)
          for (std::uint32_t s = r + 1; s < n; ++s) {
            ASSERT_EQ(moved.delta(r, s), fresh.delta(r, s))
                << "swap (" << r << ", " << s << ") at k = " << k;
            if (!fractional) {
              State q = target;
              std::swap(q[r], q[s]);
              ASSERT_EQ(moved.delta(r, s), full_sum(a, b, q) - full_sum(a, b, target));
            }
          }
        // The next swap applied after a rebase keeps the table right too.
        const Move m = random_swap(rng, n);
        moved.apply(m.i, m.j);
        std::swap(p[m.i], p[m.j]);
        for (std::uint32_t r = 0; r < n; ++r)
          for (std::uint32_t s = r + 1; s < n; ++s)
            ASSERT_NEAR(moved.delta(r, s), moved.recompute(r, s), 1e-9);
      }
    }
}

// Updates are exact only where no sum can round: integer entries, none
// infinite or NaN, and products small enough.
TEST(SwapDeltaTable, ExactUpdatesOnlyForSmallIntegerTables) {
  const std::uint32_t n = 3;
  const Flat ones(n * n, 1.0);
  struct Case {
    const char* name;
    double entry;
    bool exact;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"small integers", -7.0, true},
      {"a fraction", 0.5, false},
      {"infinite", inf, false},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
      {"products that could round", 0x1p46, false},
      {"large but safe", 0x1p40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flat a = ones;
    a[1] = c.entry;
    EXPECT_EQ(SwapDeltaTable(a, ones, n).exact_updates(), c.exact);
    EXPECT_EQ(SwapDeltaTable(ones, a, n).exact_updates(), c.exact);
  }
}

// The qap kind counts each unordered pair of positions once, reading only
// the upper triangle of the distance table: its diagonal and lower triangle
// must play no part, and an asymmetric flow keeps its orientation.
TEST(SwapDeltaTable, QapKindDeltasAreTheKindsOwnValueChanges) {
  std::mt19937_64 rng(3);
  for (bool symmetric_flow : {false, true})
    for (double sign : {1.0, -1.0})
      for (std::uint32_t n : {2u, 5u, 13u}) {
        SCOPED_TRACE("symmetric flow " + std::to_string(symmetric_flow) + ", sign " +
                     std::to_string(sign) + ", n = " + std::to_string(n));
        const Evaluation e = Evaluation::qap(as_matrix(random_flat(rng, n, false), n),
                                             as_matrix(random_flat(rng, n, symmetric_flow), n));
        auto table = quadratic_assignment_table(e, sign);
        // The result is an optional, so it must be known to hold a table before it is dereferenced
        // below.
        ASSERT_TRUE(table.has_value());
        State p = random_permutation(rng, n);
        table->init(p.data());
        for (int step = 0; step < 40; ++step) {
          const double value = e.eval(p);
          // The table works on signed values: with sign -1 a rise in the problem's value appears
          // as a negative delta, so a search can look for the smallest delta whichever goal it
          // has.
          ASSERT_EQ(table->value(), sign * value);
          for (std::uint32_t r = 0; r < n; ++r)
            for (std::uint32_t s = r + 1; s < n; ++s) {
              State q = p;
              std::swap(q[r], q[s]);
              ASSERT_EQ(table->delta(r, s), sign * (e.eval(q) - value));
            }
          const Move m = random_swap(rng, n);
          table->apply(m.i, m.j);
          std::swap(p[m.i], p[m.j]);
        }
      }
}

TEST(SwapDeltaTable, QapFullKindDeltasAreTheKindsOwnValueChanges) {
  std::mt19937_64 rng(9);
  for (const Shape& shape : kShapes)
    for (double sign : {1.0, -1.0}) {
      SCOPED_TRACE(std::string(shape.name) + ", sign " + std::to_string(sign));
      const std::uint32_t n = 11;
      const Flat a = random_flat(rng, n, shape.symmetric_a);
      const Flat b = random_flat(rng, n, shape.symmetric_b);
      const Evaluation e = Evaluation::qap_full(as_matrix(a, n), as_matrix(b, n));
      auto table = quadratic_assignment_table(e, sign);
      ASSERT_TRUE(table.has_value());
      State p = random_permutation(rng, n);
      table->init(p.data());
      for (int step = 0; step < 30; ++step) {
        const double value = e.eval(p);
        // Ties the kind to the plain formula first, so that the deltas checked next are known to
        // be changes of that same sum.
        ASSERT_EQ(value, full_sum(a, b, p));
        for (std::uint32_t r = 0; r < n; ++r)
          for (std::uint32_t s = r + 1; s < n; ++s) {
            State q = p;
            std::swap(q[r], q[s]);
            ASSERT_EQ(table->delta(r, s), sign * (e.eval(q) - value));
          }
        const Move m = random_swap(rng, n);
        table->apply(m.i, m.j);
        std::swap(p[m.i], p[m.j]);
      }
    }
}

TEST(SwapDeltaTable, OnlyFlatQuadraticAssignmentKindsGetATable) {
  EXPECT_FALSE(quadratic_assignment_table(five_cities(), 1.0).has_value());
  // A flow table with an extra column is valid for the kind but not flat.
  const Evaluation ragged = Evaluation::qap({{0, 1}, {1, 0}}, {{0, 2, 7}, {2, 0, 7}});
  EXPECT_FALSE(quadratic_assignment_table(ragged, 1.0).has_value());
  std::mt19937_64 rng(1);
  // The positive case: without it, a function that refused every evaluation would pass this test.
  EXPECT_TRUE(quadratic_assignment_table(random_qap(rng, 4), 1.0).has_value());
}

// ---- the assignment memory --------------------------------------------------

// The rules read plainly: a matrix indexed by position and value, the
// permutation kept beside it.
struct PlainMemory {
  std::uint32_t n;
  State p;
  // The entry for position r and value x is the iteration from which x may return to r without
  // counting as tabu. Recording at iteration 10 with tenure 3 stores 13, so the return is tabu at
  // 11 and 12 and free at 13.
  std::vector<std::int64_t> until;  // until[r * n + x]

  // The starting entries are distinct negative numbers, so nothing is tabu at iteration 0 and the
  // age rule does not reach all entries at the same moment. With horizon 3 the entry for position
  // 0, value 0 is -1 and counts as too old from iteration 3 on, since -1 < 3 - 3.
  explicit PlainMemory(std::uint32_t size) : n(size), p(size), until(std::size_t(size) * size) {
    std::iota(p.begin(), p.end(), 0u);
    // As the memory starts from its first state: value x was at position x.
    for (std::uint32_t r = 0; r < n; ++r)
      for (std::uint32_t x = 0; x < n; ++x) until[r * n + x] = -1 - std::int64_t(r * n + x);
  }

  // Marks the values that leave the two positions, so the entries must be written before the swap;
  // afterwards p would name the arriving values. With p = {4, 1, 3, ...} and a swap of 0 and 2,
  // value 4 is barred from position 0 and value 3 from position 2.
  void record(Move m, std::int64_t now, std::int64_t tu, std::int64_t tv) {
    until[m.i * n + p[m.i]] = now + tu;
    until[m.j * n + p[m.j]] = now + tv;
    std::swap(p[m.i], p[m.j]);
  }

  // One scan keeps the best swap of three classes: aspired or forced, not tabu, and any at all.
  // The first class that has a candidate wins, even if a later one holds a smaller delta. The last
  // class lets the search move on when every swap is tabu. The result is empty only if no delta
  // was accepted.
  std::optional<ChosenSwap> choose(const std::vector<double>& d, std::int64_t now, double gap,
                                   const RobustTabuRules& rules) const {
    struct Best {
      double delta = std::numeric_limits<double>::infinity();
      Move move;
      bool found = false;
      // The strict comparison keeps the first of equal deltas in scan order, so ties are settled
      // by the lowest r, then the lowest s. A NaN compares false and is never taken.
      void offer(double x, Move m) {
        if (x < delta) *this = Best{x, m, true};
      }
    } aspired, free, any;
    for (std::uint32_t r = 0; r < n; ++r)
      for (std::uint32_t s = r + 1; s < n; ++s) {
        const double x = d[r * n + s];
        // The swap would bring the value now at s to position r and the value now at r to position
        // s; these are the two assignments whose entries decide.
        const std::int64_t to_r = until[r * n + p[s]], to_s = until[s * n + p[r]];
        // A swap is tabu only if both assignments are; one free assignment is enough to allow it.
        const bool tabu = to_r > now && to_s > now;
        // One assignment unused for longer than the horizon is enough to force the swap, whatever
        // its delta. At iteration 20 with horizon 12, entries below 8 qualify. A horizon of 0
        // switches the rule off.
        const bool forced =
            rules.horizon > 0 && (to_r < now - rules.horizon || to_s < now - rules.horizon);
        if (forced || (rules.aspiration && x < gap)) aspired.offer(x, {r, s});
        if (!tabu) free.offer(x, {r, s});
        any.offer(x, {r, s});
      }
    for (const Best* b : {&aspired, &free, &any})
      if (b->found) return ChosenSwap{b->move, b->delta};
    return std::nullopt;
  }
};

// Gives the memory row access to a flat table, so that row(r)[s] is the delta of swapping r and s.
// It only refers to the vector, which must outlive it.
struct FlatRows {
  const std::vector<double>& d;
  std::uint32_t n;
  const double* row(std::uint32_t r) const { return d.data() + std::size_t(r) * n; }
};

TEST(AssignmentMemory, ChoosesAsThePlainRulesDo) {
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<int> small(-3, 3);
  std::uniform_int_distribution<int> tenure(0, 6);
  std::bernoulli_distribution rare(0.03);
  for (std::uint32_t n : {2u, 3u, 5u, 8u})
    for (std::int64_t horizon : {0, 3, 12})
      for (bool aspiration : {true, false}) {
        SCOPED_TRACE("n = " + std::to_string(n) + ", horizon " + std::to_string(horizon) +
                     ", aspiration " + std::to_string(aspiration));
        const RobustTabuRules rules{aspiration, horizon};
        AssignmentMemory memory(n);
        PlainMemory plain(n);
        std::vector<double> d(std::size_t(n) * n);
        for (std::int64_t now = 0; now < 300; ++now) {
          // Ties are common; NaN deltas appear now and then.
          for (auto& x : d) x = rare(rng) ? std::nan("") : small(rng);
          // The gap runs from -4 to 2 while deltas run from -3 to 3, so aspiration sometimes
          // admits no swap and sometimes many: at -4 none passes, at 2 every delta up to 1 does.
          const double gap = small(rng) - 1;
          const auto got = memory.choose(FlatRows{d, n}, now, gap, rules);
          const auto want = plain.choose(d, now, gap, rules);
          ASSERT_EQ(got.has_value(), want.has_value()) << "iteration " << now;
          // With n = 2 there is a single swap, so one NaN leaves nothing to choose. Neither memory
          // records anything then, and the two stay in step.
          if (!want) continue;
          ASSERT_EQ(got->move, want->move) << "iteration " << now;
          ASSERT_EQ(got->delta, want->delta);
          // Mostly the chosen swap, sometimes another one.
          const Move m = rare(rng) ? random_swap(rng, n) : want->move;
          // A tenure of 0 is included: its entry equals the current iteration and no longer bars
          // anything at the next one.
          const int tu = tenure(rng), tv = tenure(rng);
          memory.record_swap(m.i, m.j, now, tu, tv);
          plain.record(m, now, tu, tv);
          // The memory is asked by two positions, the plain one by position and value. Here s
          // stands for the value now at s, so p must already hold the swapped state.
          for (std::uint32_t r = 0; r < n; ++r)
            for (std::uint32_t s = 0; s < n; ++s)
              ASSERT_EQ(memory.tabu_until(r, s), plain.until[r * n + plain.p[s]]);
        }
      }
}

TEST(AssignmentMemory, NothingToChooseWithoutARatedSwap) {
  const RobustTabuRules rules{true, 5};
  AssignmentMemory one(1);
  EXPECT_FALSE(one.choose(FlatRows{{0.0}, 1}, 0, 0.0, rules).has_value());
  // At iteration 100 with horizon 5 the age rule would force this swap, yet a NaN delta must still
  // not be chosen.
  const std::vector<double> nan(4, std::nan(""));
  AssignmentMemory two(2);
  EXPECT_FALSE(two.choose(FlatRows{nan, 2}, 100, 0.0, rules).has_value());
}

// ---- whole runs --------------------------------------------------------------

// The search written plainly: every delta summed afresh by the problem, the
// plain memory, the same draws from the same generator.
std::vector<Row> plain_run(Problem& problem, bool minimize, std::uint64_t seed,
                           const RobustTabuSettings& settings, std::uint32_t moves) {
  const std::uint32_t n = problem.size();
  const ResolvedTabuSettings resolved = resolve(settings, n);
  const RobustTabuRules rules{resolved.aspiration, resolved.horizon};
  Xoshiro128pp random = Xoshiro128pp::from_seed(seed);
  // The + 1 makes tenure_max itself reachable: bounds of 1 and 4 give tenures 1, 2, 3 and 4.
  auto tenure = [&] {
    return std::int64_t(resolved.tenure_min) +
           random.below(resolved.tenure_max - resolved.tenure_min + 1);
  };
  MoveType swap = simple(MoveKind::Swap);
  swap.set_size(n);
  // Maximizing is done as minimizing the negated value, so the same choice rules serve both goals.
  const double sign = minimize ? 1.0 : -1.0;
  PlainMemory memory(n);
  double current = problem.eval(), best = current;
  std::vector<Row> rows{{current, current, 0}};
  std::uint32_t i = 0;
  // Only the cells with r < s are filled each round, and those are the only ones the plain memory
  // reads.
  std::vector<double> d(std::size_t(n) * n);
  for (; i < moves; ++i) {
    for (std::uint32_t r = 0; r < n; ++r)
      for (std::uint32_t s = r + 1; s < n; ++s)
        d[r * n + s] = sign * problem.delta_eval({r, s}, &swap);
    // The gap is how far the signed value must fall to reach the best. When minimizing with best
    // 90 and current 100 it is -10: a delta of -11 gives 89 and aspires, while -10 only ties and
    // does not.
    const auto chosen = memory.choose(d, i, sign * (best - current), rules);
    // Leaves i unchanged, so the last row counts the moves really made.
    if (!chosen) break;
    problem.do_mov(chosen->move, &swap);
    // Two draws per move, the one for the first position before the other. The search must draw in
    // the same order, or its tenures and then its whole path would differ from this run.
    const std::int64_t tu = tenure(), tv = tenure();
    memory.record(chosen->move, i, tu, tv);
    current = problem.eval();
    if (sign * current < sign * best) {
      best = current;
      // The row carries the index before it is raised, so an improvement by the very first move is
      // logged at 0.
      rows.push_back({best, current, i});
    }
  }
  rows.push_back({best, current, i});
  return rows;
}

std::unique_ptr<RobustTabuSearch> rts(const ProblemHandle& p, const TF& t, bool minimize,
                                      std::uint64_t seed, RobustTabuSettings s = {}) {
  return std::make_unique<RobustTabuSearch>(p, t, minimize, seed, s);
}

RunLog run(RobustTabuSearch& s, bool log = true) {
  RunControl unwatched;
  return s.run(log, unwatched);
}

// The lambda returns by value, so the state is copied while the lock is held. The cast is to a
// reference and throws if the problem is not an ArrayProblem.
State state_of(const ProblemHandle& p) {
  return p.with_lock([](Problem& q) { return dynamic_cast<ArrayProblem&>(q).state(); });
}
State best_state_of(const ProblemHandle& p) {
  return p.with_lock([](Problem& q) { return dynamic_cast<ArrayProblem&>(q).best_state(); });
}

// Both delta sources (the incremental table of the qap kind, the problem's
// own deltas for tsp), both goals, with and without diversification, tight
// tenures so that the tabu and aspiration rules decide often.
TEST(RobustTabuSearch, RunsAsThePlainReference) {
  std::mt19937_64 rng(23);
  struct Case {
    const char* name;
    Evaluation e;
  };
  const Case cases[] = {
      {"qap", Evaluation::qap(as_matrix(random_flat(rng, 9, false), 9),
                              as_matrix(random_flat(rng, 9, false), 9))},
      {"qap, symmetric", random_qap(rng, 10)},
      {"qap_full", Evaluation::qap_full(as_matrix(random_flat(rng, 9, false), 9),
                                        as_matrix(random_flat(rng, 9, false), 9))},
      {"qap_full, symmetric", Evaluation::qap_full(as_matrix(random_flat(rng, 8, true), 8),
                                                   as_matrix(random_flat(rng, 8, true), 8))},
      {"tsp", random_tour(rng, 8, false, 0.0, 9)},
      {"bins", random_bins(rng, 9)},
  };
  for (const Case& c : cases)
    for (bool minimize : {true, false})
      for (std::uint64_t horizon : {0u, 40u}) {
        SCOPED_TRACE(std::string(c.name) + ", minimize " + std::to_string(minimize) + ", horizon " +
                     std::to_string(horizon));
        RobustTabuSettings settings;
        settings.tenure_min = 1;
        settings.tenure_max = 4;
        settings.diversification = horizon;
        settings.perturb = false;
        settings.stagnation = 2;  // ignored by the plain search
        const std::uint32_t moves = 300;
        ArrayProblem reference(simple(MoveKind::Swap), c.e);
        const std::vector<Row> want = plain_run(reference, minimize, 99, settings, moves);
        const ProblemHandle problem = make_problem(MoveKind::Reverse, c.e);
        auto search = rts(problem, TF::max_iterations(moves), minimize, 99, settings);
        const RunLog log = run(*search);
        EXPECT_TRUE(rows_equal(rows_of(log), want));
        EXPECT_TRUE(elapsed_never_decreases(log));
        EXPECT_EQ(state_of(problem), reference.state());
      }
}

TEST(RobustTabuSearch, SameSeedSameRunOtherSeedOtherRun) {
  std::mt19937_64 rng(8);
  const Evaluation e = Evaluation::qap(as_matrix(random_flat(rng, 14, false), 14),
                                       as_matrix(random_flat(rng, 14, true), 14));
  auto final_state = [&](std::uint64_t seed) {
    // Each call builds a new problem from the same evaluation, so no state is carried over and the
    // seed is the only difference between runs.
    const ProblemHandle p = make_problem(MoveKind::Swap, e);
    run(*rts(p, TF::max_iterations(400), true, seed), true);
    return state_of(p);
  };
  EXPECT_EQ(final_state(4), final_state(4));
  EXPECT_NE(final_state(4), final_state(5));
}

TEST(RobustTabuSearch, BestStateHoldsTheLoggedBest) {
  std::mt19937_64 rng(2);
  for (bool minimize : {true, false}) {
    // Fractional tables: the running sums drift, the logged best must not.
    Matrix d(20, std::vector<double>(20)), f(20, std::vector<double>(20));
    std::uniform_real_distribution<double> pick(0.0, 10.0);
    for (auto& row : d)
      for (auto& x : row) x = pick(rng);
    for (auto& row : f)
      for (auto& x : row) x = pick(rng);
    const Evaluation e = Evaluation::qap(d, f);
    const ProblemHandle p = make_problem(MoveKind::Swap, e);
    const RunLog log = run(*rts(p, TF::max_iterations(3000), minimize, 1), true);
    // The start and end rows alone would make two, so this requires at least one improvement,
    // which the loop below then has to check.
    ASSERT_GE(log.size(), 3u);
    // Compared with == on purpose: the logged numbers must be what a fresh evaluation of the
    // stored state gives, not a running sum of deltas.
    EXPECT_EQ(e.eval(best_state_of(p)), log.back().best_value);
    EXPECT_EQ(e.eval(state_of(p)), log.back().current_value);
    // Skips the first and last rows. Those in between are written at a new best, so best and
    // current agree and each is strictly better than the one before.
    for (std::size_t k = 1; k + 1 < log.size(); ++k) {
      EXPECT_EQ(log[k].best_value, log[k].current_value);
      EXPECT_TRUE(minimize ? log[k].best_value < log[k - 1].best_value
                           : log[k].best_value > log[k - 1].best_value);
    }
  }
}

TEST(RobustTabuSearch, StartsFromTheCurrentStateAndCountsItAsBest) {
  std::mt19937_64 rng(4);
  const Evaluation e = random_qap(rng, 7);
  const ProblemHandle p = make_problem(MoveKind::Swap, e);
  // Two swaps take the problem away from its first state, so a search that began from that one
  // instead of the current one would be noticed.
  p.with_lock([](Problem& q) {
    q.do_mov({0, 5});
    q.do_mov({2, 3});
  });
  // Value and state are read before the run, which works on the same problem object.
  const double start = eval_of(p);
  const State moved = state_of(p);
  const RunLog log = run(*rts(p, TF::max_iterations(0), true, 1), true);
  EXPECT_TRUE(rows_equal(rows_of(log), {{start, start, 0}, {start, start, 0}}));
  EXPECT_EQ(best_state_of(p), moved);
  // Without logging only the final row is written.
  EXPECT_EQ(run(*rts(p, TF::max_iterations(5), true, 1), false).size(), 1u);
}

TEST(RobustTabuSearch, ASingleItemHasNoSwapToMake) {
  // With one position there is no pair to swap, so the run must end by itself with its start and
  // end rows, both at iteration 0.
  const ProblemHandle p = make_problem(MoveKind::Swap, Evaluation::tsp({{0}}));
  const RunLog log = run(*rts(p, TF::always_true(), true, 1), true);
  EXPECT_TRUE(rows_equal(rows_of(log), {{0, 0, 0}, {0, 0, 0}}));
}

TEST(RobustTabuSearch, SettingsResolveAgainstTheSize) {
  RobustTabuSettings plain;
  plain.perturb = false;
  const ResolvedTabuSettings d = resolve(plain, 50);
  EXPECT_EQ(d.tenure_min, 45u);
  EXPECT_EQ(d.tenure_max, 55u);
  EXPECT_TRUE(d.aspiration);
  EXPECT_FALSE(d.perturb);
  EXPECT_EQ(d.horizon, std::int64_t(kHorizonPerCell) * 2500);
  // The phases of the default search run with shorter tenures.
  const ResolvedTabuSettings phased = resolve({}, 50);
  EXPECT_TRUE(phased.perturb);
  EXPECT_EQ(phased.tenure_min, 5u);
  EXPECT_EQ(phased.tenure_max, 15u);
  EXPECT_EQ(phased.stagnation, std::int64_t(kStagnationPerPosition) * 50);
  EXPECT_EQ(phased.strength_min, 5u);
  EXPECT_EQ(phased.strength_step, 1u);
  EXPECT_EQ(phased.strength_max, 25u);
  EXPECT_EQ(phased.horizon, d.horizon);
  // Tiny sizes: at least two swaps, at most n / 2.
  EXPECT_EQ(resolve({}, 3).strength_min, 1u);
  EXPECT_EQ(resolve({}, 3).strength_max, 1u);
  EXPECT_EQ(resolve({}, 12).strength_min, 2u);
  EXPECT_FALSE(resolve({}, 1).perturb);
  // A given bound wins over the other's default.
  RobustTabuSettings low;
  low.tenure_max = 3;
  EXPECT_EQ(resolve(low, 50).tenure_min, 3u);
  RobustTabuSettings high;
  high.tenure_min = 90;
  EXPECT_EQ(resolve(high, 50).tenure_max, 90u);
  EXPECT_EQ(resolve({}, 1).tenure_min, 1u);
  RobustTabuSettings given;
  given.stagnation = 7;
  EXPECT_EQ(resolve(given, 50).stagnation, 7);
  RobustTabuSettings crossed;
  crossed.tenure_min = 5;
  crossed.tenure_max = 4;
  std::mt19937_64 rng(1);
  const ProblemHandle p = make_problem(MoveKind::Swap, random_qap(rng, 4));
  EXPECT_THROW(RobustTabuSearch(p, TF::always_true(), true, 1, crossed), Rejection);
  RobustTabuSettings stuck_at_once;
  stuck_at_once.stagnation = 0;
  EXPECT_THROW(RobustTabuSearch(p, TF::always_true(), true, 1, stuck_at_once), Rejection);
}

// ---- perturbations and phases ------------------------------------------------

// The fewest swaps that turn `from` into `to`: n minus the cycles of the
// permutation that maps one onto the other.
std::uint32_t swap_distance(const State& from, const State& to) {
  const std::uint32_t n = static_cast<std::uint32_t>(from.size());
  State where(n);
  for (std::uint32_t i = 0; i < n; ++i) where[from[i]] = i;
  std::vector<bool> seen(n, false);
  std::uint32_t cycles = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (seen[i]) continue;
    ++cycles;
    for (std::uint32_t j = i; !seen[j]; j = where[to[j]]) seen[j] = true;
  }
  return n - cycles;
}

// Failed phases step the strength up to its largest value and then round
// to the smallest again; a phase that improved the best resets it.
TEST(RobustTabuSearch, StrengthCyclesThroughItsRange) {
  const ResolvedTabuSettings r = resolve({}, 50);  // 5, step 1, at most 25
  std::uint32_t strength = r.strength_min;
  std::vector<std::uint32_t> seen;
  for (int k = 0; k < 42; ++k) seen.push_back(strength = next_strength(r, strength, false));
  std::vector<std::uint32_t> expected;
  for (int round = 0; round < 2; ++round) {
    for (std::uint32_t s = 6; s <= 25; ++s) expected.push_back(s);
    expected.push_back(5);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(next_strength(r, 17, true), 5u);
  EXPECT_EQ(next_strength(r, 25, true), 5u);
  const ResolvedTabuSettings tiny = resolve({}, 3);  // one swap, always
  EXPECT_EQ(next_strength(tiny, 1, false), 1u);
}

TEST(SwapPerturbation, RandomSwapsAreDisjointAndExactlyKAway) {
  Xoshiro128pp random = Xoshiro128pp::from_seed(3);
  for (std::uint32_t n : {2u, 3u, 8u, 13u}) {
    SwapPerturbation perturbation(n);
    EXPECT_EQ(perturbation.max_swaps(), n / 2);
    for (std::uint32_t k = 1; k <= n / 2; ++k)
      for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("n " + std::to_string(n) + ", k " + std::to_string(k));
        State start(n);
        std::iota(start.begin(), start.end(), 0u);
        State p = start;
        std::vector<int> touched(n, 0);
        perturbation.begin();
        for (std::uint32_t step = 0; step < k; ++step) {
          const Move m = perturbation.random_swap(random);
          ASSERT_LT(m.i, m.j);
          ASSERT_LT(m.j, n);
          ++touched[m.i];
          ++touched[m.j];
          std::swap(p[m.i], p[m.j]);
        }
        EXPECT_EQ(std::count(touched.begin(), touched.end(), 1), std::ptrdiff_t(2 * k));
        EXPECT_EQ(std::count(touched.begin(), touched.end(), 0), std::ptrdiff_t(n - 2 * k));
        EXPECT_EQ(swap_distance(start, p), k);
      }
  }
}

// Each directed swap joins two free positions, one of which it gives the
// cheapest free partner; a NaN delta never wins over a number.
TEST(SwapPerturbation, DirectedSwapTakesTheCheapestFreePartner) {
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> pick(-20, 20);
  Xoshiro128pp random = Xoshiro128pp::from_seed(8);
  for (std::uint32_t n : {2u, 7u, 12u})
    for (int trial = 0; trial < 30; ++trial) {
      std::vector<double> d(std::size_t(n) * n);
      for (double& x : d) x = pick(rng) == 20 ? std::nan("") : pick(rng);
      auto delta = [&](std::uint32_t x, std::uint32_t y) {
        return x < y ? d[x * n + y] : d[y * n + x];
      };
      SwapPerturbation perturbation(n);
      perturbation.begin();
      std::vector<bool> used(n, false);
      for (std::uint32_t step = 0; step < n / 2; ++step) {
        const Move m = perturbation.directed_swap(FlatRows{d, n}, random);
        ASSERT_LT(m.i, m.j);
        ASSERT_FALSE(used[m.i]);
        ASSERT_FALSE(used[m.j]);
        auto cheapest_for = [&](std::uint32_t x) {
          const double got = delta(m.i, m.j);
          for (std::uint32_t y = 0; y < n; ++y) {
            if (y == x || used[y]) continue;
            const double other = delta(x, y);
            if (std::isnan(other)) continue;
            if (std::isnan(got) || other < got) return false;
          }
          return true;
        };
        EXPECT_TRUE(cheapest_for(m.i) || cheapest_for(m.j));
        used[m.i] = used[m.j] = true;
      }
    }
}

// A restart returns to the best state (whatever the current one), lands
// exactly `strength` disjoint swaps from it, rates the result afresh and
// makes undoing each of its swaps tabu.
TEST(PhaseRestart, PerturbsTheBestStateAndForbidsUndoingIt) {
  std::mt19937_64 rng(12);
  const std::uint32_t n = 11;
  const Flat a = random_flat(rng, n, false), b = random_flat(rng, n, true);
  const Evaluation e = Evaluation::qap_full(as_matrix(a, n), as_matrix(b, n));
  for (PerturbationKind kind : {PerturbationKind::Random, PerturbationKind::Directed})
    for (std::uint32_t strength : {1u, 3u, 5u}) {
      SCOPED_TRACE("kind " + std::to_string(int(kind)) + ", strength " + std::to_string(strength));
      ArrayProblem problem(simple(MoveKind::Swap), e);
      problem.set_state(random_permutation(rng, n));
      const State best = problem.state();
      problem.set_best();
      for (int k = 0; k < 4; ++k) problem.do_mov(random_swap(rng, n));
      std::optional<SwapDeltaTable> table = quadratic_assignment_table(e, 1.0);
      ASSERT_TRUE(table.has_value());
      table->init(problem.state().data());
      AssignmentMemory memory(n);
      SwapPerturbation perturbation(n);
      Xoshiro128pp random = Xoshiro128pp::from_seed(strength);
      MoveType swap = simple(MoveKind::Swap);
      swap.set_size(n);
      const std::int64_t now = 500;
      // Bringing the table to the new state hears stop requests: one call
      // per swap applied or per row rated afresh.
      std::uint32_t rows = 0;
      auto count_rows = [&] { ++rows; };
      restart_phase(
          problem, *table, memory, perturbation, random, [] { return std::int64_t(4); }, swap, now,
          strength, kind, RowHook(count_rows));
      EXPECT_GE(rows, 1u);
      EXPECT_LE(rows, n);
      EXPECT_EQ(problem.best_state(), best);
      const State& p = problem.state();
      EXPECT_EQ(swap_distance(best, p), strength);
      EXPECT_EQ(table->permutation(), p);
      for (std::uint32_t r = 0; r < n; ++r)
        for (std::uint32_t s = r + 1; s < n; ++s) {
          State q = p;
          std::swap(q[r], q[s]);
          ASSERT_EQ(table->delta(r, s), full_sum(a, b, q) - full_sum(a, b, p));
        }
      std::uint32_t moved = 0;
      for (std::uint32_t u = 0; u < n; ++u) {
        if (p[u] == best[u]) continue;
        ++moved;
        // The value that left u sits at v; putting it back is tabu.
        std::uint32_t v = 0;
        while (p[v] != best[u]) ++v;
        EXPECT_EQ(memory.tabu_until(u, v), now + 4);
      }
      EXPECT_EQ(moved, 2 * strength);
    }
}

TEST(RobustTabuSearch, PerturbingRunsEndOnTheirBestStateRepeatably) {
  std::mt19937_64 rng(31);
  const std::uint32_t n = 12;
  const Evaluation e = Evaluation::qap_full(as_matrix(random_flat(rng, n, false), n),
                                            as_matrix(random_flat(rng, n, false), n));
  auto one = [&](bool minimize, std::uint64_t seed, std::uint64_t stagnation) {
    RobustTabuSettings settings;
    settings.stagnation = stagnation;
    const ProblemHandle p = make_problem(MoveKind::Swap, e);
    const RunLog log = run(*rts(p, TF::max_iterations(4000), minimize, seed, settings), true);
    return std::make_pair(rows_of(log), std::make_pair(state_of(p), best_state_of(p)));
  };
  for (bool minimize : {true, false}) {
    SCOPED_TRACE(minimize ? "minimize" : "maximize");
    const auto [rows, states] = one(minimize, 4, 6);  // many short phases
    EXPECT_EQ(states.first, states.second);
    EXPECT_EQ(e.eval(states.second), rows.back().best);
    EXPECT_EQ(rows.back().current, rows.back().best);
    EXPECT_EQ(rows.back().iteration, 4000u);
    for (std::size_t k = 1; k + 1 < rows.size(); ++k)
      EXPECT_TRUE(minimize ? rows[k].best < rows[k - 1].best : rows[k].best > rows[k - 1].best);
    EXPECT_TRUE(rows_equal(one(minimize, 4, 6).first, rows));
    EXPECT_EQ(one(minimize, 4, 6).second, states);
    EXPECT_FALSE(rows_equal(one(minimize, 5, 6).first, rows));
    // The restarts change the run: one long phase under the same seed makes
    // other moves.
    EXPECT_FALSE(rows_equal(one(minimize, 4, 1u << 30).first, rows));
  }
}

// The first iteration at which a phase counts as stuck, the phase seeing
// costs[i] after iteration i (and the last cost from then on), checked as
// the search loop does: stuck before the iteration, observed after it.
std::uint64_t first_stuck(PhaseWatch watch, std::uint64_t begin, const std::vector<double>& costs,
                          std::uint64_t give_up) {
  for (std::uint64_t i = begin; i < give_up; ++i) {
    if (watch.stuck(i)) return i;
    const std::size_t k = std::min<std::size_t>(i - begin, costs.size() - 1);
    watch.observe(i, costs[k]);
  }
  return give_up;
}

// Patience counts from the phase's last better cost; the third return to
// the best cost without bettering it ends a phase at once; the first phase
// gets 20 times the patience and ten times the returns.
TEST(PhaseWatch, StuckAsDefined) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    bool first;  // the first phase, or one begun at iteration 100
    std::uint64_t stagnation;
    std::vector<double> costs;
    std::uint64_t stuck_at;  // iterations after the phase began
  };
  const std::vector<Case> cases{
      {"never better: the patience", false, 7, {12}, 7},
      {"first phase: 20 times the patience", true, 7, {12}, 140},
      {"a better cost restarts the patience", false, 7, {12, 11, 9, 12}, 2 + 7},
      {"first phase, the same after a better cost", true, 7, {12, 9, 12}, 1 + 140},
      {"third return to the start cost", false, 50, {10, 12, 10, 10}, 3 + 1},
      {"two returns are not enough", false, 50, {10, 12, 10, 12}, 50},
      {"returns to a better best count from it", false, 50, {10, 10, 9, 12, 9, 9, 9}, 6 + 1},
      {"a better cost clears the returns", false, 50, {10, 10, 9, 12, 9, 12}, 2 + 50},
      {"first phase: thirty returns", true, 1000, {10}, 29 + 1},
      {"NaN is no return", false, 50, {nan}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhaseWatch watch(c.stagnation, 10.0);
    const std::uint64_t begin = c.first ? 0 : 100;
    if (!c.first) watch.begin(begin, 10.0);
    EXPECT_EQ(first_stuck(watch, begin, c.costs, begin + 100000), begin + c.stuck_at);
  }
  // The largest patience, 20-fold or not, never wraps around to stuck.
  const std::uint64_t most = std::numeric_limits<std::int64_t>::max() / 2;
  PhaseWatch first(most, 1.0);
  EXPECT_FALSE(first.stuck(std::uint64_t(1) << 62));
  first.observe(std::uint64_t(1) << 62, 0.5);
  EXPECT_FALSE(first.stuck(std::uint64_t(1) << 63));
  PhaseWatch later(most, 1.0);
  later.begin(std::uint64_t(1) << 61, 1.0);
  EXPECT_FALSE(later.stuck(std::uint64_t(1) << 62));
}

// Where every assignment costs the same the walk returns to its best cost
// every iteration: the first phase ends after its thirtieth return, every
// later one after its third, each with one restart from the best state.
// A plain run never restarts.
TEST(RobustTabuSearch, PhasesCirclingAtTheirBestRestart) {
  const std::uint32_t n = 8;
  const Evaluation flat = Evaluation::qap_full(Matrix(n, std::vector<double>(n, 0.0)),
                                               Matrix(n, std::vector<double>(n, 1.0)));
  for (bool perturb : {true, false}) {
    SCOPED_TRACE(perturb ? "phases" : "plain");
    Recorded p = recorded_problem(simple(MoveKind::Swap), flat);
    RobustTabuSettings settings;
    settings.perturb = perturb;
    const std::uint64_t iterations = 200;
    run(*rts(p.handle, TF::max_iterations(iterations), true, 3, settings), false);
    // Restarts before iterations 30, 33, 36, ... below 200.
    const std::size_t restarts = perturb ? (iterations - 1 - 30) / 3 + 1 : 0;
    EXPECT_EQ(count_of(*p.calls, "set_state"), restarts);
  }
}

// ---- the first phase's tenures -------------------------------------------------

TEST(FirstPhase, TenuresAsDefined) {
  const TenureRange later{5, 15}, plain{45, 55};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double seconds_left, zeros;
    bool given;
    bool plain;
  };
  const Case cases[] = {
      {"short budget, sparse tables", 1.0, 0.3, false, true},
      {"at the short budget's end", kShortBudgetSeconds, 0.3, false, true},
      {"just past it", kShortBudgetSeconds + 0.01, 0.3, false, false},
      {"no clock (iterations)", inf, 0.3, false, false},
      {"at the sparse share", 1.0, kSparseZeroShare, false, true},
      {"dense tables", 1.0, 0.01, false, false},
      {"no tables (another kind)", 1.0, 0.0, false, false},
      {"a tenure given keeps it", 1.0, 0.3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TenureRange got = first_phase_tenures(later, plain, c.given, c.seconds_left, c.zeros);
    const TenureRange want = c.plain ? plain : later;
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
  }
}

// Zeros off the diagonal, counted by hand: the larger share of the two tables.
TEST(FirstPhase, ZeroShareOfTheSparserTable) {
  const Matrix a{{0, 1, 0, 2}, {1, 0, 3, 0}, {0, 3, 0, 4}, {2, 0, 4, 0}};  // 4 of 12
  const Matrix b{{0, 1, 1, 1}, {1, 7, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 5}};  // 2 of 12
  const Matrix dense{{0, 1, 2, 3}, {1, 0, 4, 5}, {2, 4, 0, 6}, {3, 5, 6, 0}};
  EXPECT_DOUBLE_EQ(zero_share(Evaluation::qap_full(a, b)), 4.0 / 12);
  EXPECT_DOUBLE_EQ(zero_share(Evaluation::qap_full(b, dense)), 2.0 / 12);
  EXPECT_DOUBLE_EQ(zero_share(Evaluation::qap(dense, b)), 2.0 / 12);
  EXPECT_DOUBLE_EQ(zero_share(Evaluation::qap_full(dense, dense)), 0.0);
  EXPECT_DOUBLE_EQ(zero_share(five_cities()), 0.0);
}

// Tables with a third of their entries zero. Short clock budget: until its
// first restart, the run is the plain search with its own tenures, checked
// against the plain reference. A longer budget, an iteration budget, dense
// tables or a tenure given: the run is the one it was before, whatever the
// clock says.
TEST(RobustTabuSearch, ShortBudgetOnSparseTablesWalksFirstWithThePlainTenures) {
  std::mt19937_64 rng(31);
  const std::uint32_t n = 16;
  auto table = [&](bool sparse) {
    Flat m = random_flat(rng, n, false);
    std::bernoulli_distribution zero(sparse ? 1.0 / 3 : 0.0);
    for (double& x : m)
      if (zero(rng) || x == 0) x = sparse ? 0.0 : 11.0;
    return as_matrix(m, n);
  };
  const Evaluation sparse = Evaluation::qap_full(table(true), table(true));
  const Evaluation dense = Evaluation::qap_full(table(false), table(false));
  ASSERT_GE(zero_share(sparse), kSparseZeroShare);
  ASSERT_EQ(zero_share(dense), 0.0);
  const std::uint32_t moves = 400;
  auto budget = [&](std::uint64_t seconds) {
    return TF::multi_crit_and({TF::max_sec(seconds), TF::max_iterations(moves)});
  };
  auto rows = [&](const Evaluation& e, const TF& t, RobustTabuSettings s) {
    s.stagnation = std::uint64_t(1) << 40;  // one phase while it walks
    const ProblemHandle p = make_problem(MoveKind::Swap, e);
    return rows_of(run(*rts(p, t, true, 7, s)));
  };
  RobustTabuSettings plain;
  plain.perturb = false;
  ArrayProblem reference(simple(MoveKind::Swap), sparse);
  const std::vector<Row> want = plain_run(reference, true, 7, plain, moves);
  std::vector<Row> got = rows(sparse, budget(5), {});
  ASSERT_GE(want.size(), 3u);
  ASSERT_EQ(got.size(), want.size());
  // The perturbing run ends on its best state, the plain one where it is.
  EXPECT_EQ(got.back().best, want.back().best);
  got.back().current = want.back().current;
  EXPECT_TRUE(rows_equal(got, want));
  EXPECT_TRUE(rows_equal(rows(sparse, budget(5), {}), rows(sparse, budget(5), {})));

  const std::vector<Row> before = rows(sparse, TF::max_iterations(moves), {});
  EXPECT_FALSE(rows_equal(before, got));
  EXPECT_TRUE(rows_equal(rows(sparse, budget(6), {}), before));
  EXPECT_TRUE(rows_equal(rows(dense, budget(1), {}), rows(dense, TF::max_iterations(moves), {})));
  RobustTabuSettings given;
  given.tenure_max = 4;
  EXPECT_TRUE(
      rows_equal(rows(sparse, budget(1), given), rows(sparse, TF::max_iterations(moves), given)));
}

}  // namespace
}  // namespace vornik
