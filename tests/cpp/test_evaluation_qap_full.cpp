// The full-sum quadratic assignment: worked values, exact deltas on integral
// tables for every move kind and table symmetry, the symmetric shortcut
// against the general formula, shape refusals and the checked path's
// failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>

#include "common/failure.h"
#include "problem/array_problem.h"
#include "problem/evaluation.h"
#include "problem/kernels/qap_full.h"

namespace vornik {
namespace {

// The constant seed makes runs repeatable; the size decides which moves get_all_mov() lists.
MoveType sized(MoveKind kind, std::uint32_t n) {
  MoveType m = MoveType::simple(kind, Xoshiro128pp::from_seed(3));
  m.set_size(n);
  return m;
}

// Brute force: every term of the double sum.
double full_sum(const Matrix& a, const Matrix& b, const State& p) {
  double sum = 0.0;
  for (std::size_t u = 0; u < p.size(); ++u)
    for (std::size_t v = 0; v < p.size(); ++v) sum = sum + a[u][v] * b[p[u]][p[v]];
  return sum;
}

// Integers small enough that every sum is exact, with non-zero diagonals.
Matrix integral_matrix(std::size_t n, std::mt19937_64& rng, bool symmetric) {
  // With entries of at most 40 in size and n up to 13, a sum stays within 169 * 1600 = 270400,
  // which a double holds exactly. The tests can therefore compare with EXPECT_EQ and need no
  // tolerance.
  std::uniform_int_distribution<int> u(-20, 40);
  Matrix m(n, std::vector<double>(n));
  // Rows fill from the top, so for q < p the mirror entry m[q][p] already exists.
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q < n; ++q) m[p][q] = (symmetric && q < p) ? m[q][p] : u(rng);
  return m;
}

// Moves the problem's state to `a` by swaps.
void place(ArrayProblem& problem, const State& a) {
  State cur = problem.state();
  for (std::uint32_t k = 0; k < a.size(); ++k) {
    // Earlier positions are settled, so the search starts at k. It ends only because `a` is a
    // permutation of the problem's state.
    std::uint32_t at = k;
    while (cur[at] != a[k]) ++at;
    if (at == k) continue;
    // The problem applies this with its own move type, so placing must happen while that is still
    // Swap. Under Reverse the whole range from k to at would turn round, and the local copy would
    // no longer match.
    problem.do_mov(Move{k, at});
    std::swap(cur[k], cur[at]);
  }
}

TEST(QapFull, WorkedValues) {
  // Every term counts, the diagonal and both orientations of a pair included:
  // 1*5 + 2*6 + 3*7 + 4*8 = 70; exchanged, 1*8 + 2*7 + 3*6 + 4*5 = 60.
  const Evaluation e = Evaluation::qap_full({{1, 2}, {3, 4}}, {{5, 6}, {7, 8}});
  EXPECT_EQ(e.size(), 2u);
  EXPECT_EQ(e.eval({0, 1}), 70.0);
  EXPECT_EQ(e.eval({1, 0}), 60.0);
  // With two positions, reversing and swapping are the same move: 60 - 70 = -10.
  for (MoveKind k : {MoveKind::Swap, MoveKind::Reverse}) {
    State a{0, 1};
    EXPECT_EQ(e.delta_eval({0, 1}, sized(k, 2), a), -10.0);
  }
  // Symmetric tables with a zero diagonal: twice the upper-triangle qap.
  const Matrix d{{0, 2, 3}, {2, 0, 1}, {3, 1, 0}};
  const Matrix f{{0, 5, 2}, {5, 0, 3}, {2, 3, 0}};
  // The upper triangle gives 2*5 + 3*2 + 1*3 = 19, and each pair counts in both orientations, so
  // 38.
  EXPECT_EQ(Evaluation::qap_full(d, f).eval({0, 1, 2}), 38.0);
  EXPECT_EQ(Evaluation::qap_full(d, f).eval({2, 1, 0}), 34.0);
  EXPECT_EQ(Evaluation::qap_full({}, {}).eval({}), 0.0);
}

TEST(QapFull, DeltasAreTheExactChangeForEveryMoveKindAndSymmetry) {
  std::mt19937_64 rng(77);
  for (std::size_t n : {2u, 3u, 4u, 5u, 6u, 9u, 13u}) {
    for (bool asym_a : {false, true})
      for (bool asym_b : {false, true}) {
        const Matrix a = integral_matrix(n, rng, !asym_a);
        const Matrix b = integral_matrix(n, rng, !asym_b);
        const Evaluation e = Evaluation::qap_full(a, b);
        ArrayProblem problem(sized(MoveKind::Swap, 0), e);
        State p = problem.state();
        std::shuffle(p.begin(), p.end(), rng);
        place(problem, p);
        const double before = full_sum(a, b, p);
        ASSERT_EQ(e.eval(p), before);
        ASSERT_EQ(problem.eval(), before);
        for (MoveKind kind : {MoveKind::Swap, MoveKind::Tsp, MoveKind::Reverse}) {
          const MoveType t = sized(kind, static_cast<std::uint32_t>(n));
          std::vector<double> all;
          // delta_all() takes no move type, so the problem must be given t first. Its results are
          // matched by position with get_all_mov() through k, which relies on both using the same
          // order.
          problem.set_move_type(t);
          problem.delta_all(all);
          std::size_t k = 0;
          for (const Move& m : t.get_all_mov()) {
            State after = p;
            t.do_move(after, m);
            const double truth = full_sum(a, b, after) - before;
            // A fresh copy for each move, compared with p afterwards, shows a delta that left its
            // move applied.
            State scratch = p;
            const std::string where = "n " + std::to_string(n) + " kind " +
                                      std::to_string(int(kind)) + " (" + std::to_string(m.i) +
                                      ", " + std::to_string(m.j) + ")";
            EXPECT_EQ(e.delta_eval(m, t, scratch), truth) << where;
            EXPECT_EQ(problem.delta_eval(m, &t), truth) << where;
            EXPECT_EQ(all[k++], truth) << where;
            EXPECT_EQ(scratch, p);
          }
        }
      }
  }
}

TEST(QapFull, SymmetricShortcutMatchesTheGeneralFormulaBitForBit) {
  // Non-integral entries, so that the order of every operation shows.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-3.0, 7.0);
  const std::size_t n = 11;
  Matrix a(n, std::vector<double>(n)), b = a;
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = p; q < n; ++q) {
      // One draw is written to both cells, so the tables are symmetric to the bit and the kernel's
      // symmetric flag, asserted below, can hold.
      a[p][q] = a[q][p] = u(rng);
      b[p][q] = b[q][p] = u(rng);
    }
  const Evaluation e = Evaluation::qap_full(a, b);
  kernels::QapFull k = kernels::qap_full_of(e);
  ASSERT_TRUE(k.symmetric);
  State p(n);
  for (std::uint32_t x = 0; x < n; ++x) p[x] = x;
  std::shuffle(p.begin(), p.end(), rng);
  // Both formulas are asked for the same swap on the same state; any difference in the order of
  // additions could change the last bits and fail the comparison.
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = i + 1; j < n; ++j)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(k.swap_delta_sym(p.data(), i, j)),
                std::bit_cast<std::uint64_t>(k.swap_delta_general(p.data(), i, j)))
          << i << " " << j;
}

TEST(QapFull, ShapesAreRefused) {
  // Bad shapes are reported as Rejection while the evaluation is being built, unlike the
  // InternalFailure that reading outside the tables gives later. An exception of another type
  // would escape and fail the test.
  auto refusal = [](const Matrix& a, const Matrix& b) -> std::string {
    try {
      Evaluation::qap_full(a, b);
    } catch (const Rejection& e) {
      return e.what();
    }
    return "no refusal";
  };
  EXPECT_EQ(refusal({{0, 1}, {1}}, {{0, 1}, {1, 0}}),
            "row 1 of 'a' has 1 entries, expected 2 (a square matrix)");
  EXPECT_EQ(refusal({{0, 1}, {1, 0}}, {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}}),
            "'b' has 3 rows, expected 2 (as many as 'a')");
  EXPECT_EQ(refusal({{0, 1}, {1, 0}}, {{0, 1}, {1, 0, 4}}),
            "row 1 of 'b' has 3 entries, expected 2 (a square matrix)");
  // The expected width comes from the number of rows, so one row of three entries is measured
  // against 1.
  EXPECT_EQ(refusal({{0, 1, 2}}, {{0}}),
            "row 0 of 'a' has 3 entries, expected 1 (a square matrix)");
}

TEST(QapFull, CheckedPathFailures) {
  const Evaluation e = Evaluation::qap_full({{1, 2}, {3, 4}}, {{5, 6}, {7, 8}});
  EXPECT_THROW(e.eval({0}), InternalFailure);
  // The length is right here, but the value 2 has no row in a table of size 2.
  EXPECT_THROW(e.eval({0, 2}), InternalFailure);
  State a{0, 1};
  EXPECT_THROW(e.delta_eval({0, 2}, sized(MoveKind::Swap, 2), a), InternalFailure);
  // A reversal needs its positions in ascending order, whereas an exchange gives the same -10
  // either way round. Exchanging a position with itself changes nothing, so 0.
  EXPECT_THROW(e.delta_eval({1, 0}, sized(MoveKind::Reverse, 2), a), InternalFailure);
  EXPECT_EQ(e.delta_eval({1, 0}, sized(MoveKind::Swap, 2), a), -10.0);
  EXPECT_EQ(e.delta_eval({1, 1}, sized(MoveKind::Swap, 2), a), 0.0);
  const MoveType multi = MoveType::multi_neighbor({sized(MoveKind::Swap, 2)}, {});
  try {
    e.delta_eval({0, 1}, multi, a);
    ADD_FAILURE() << "no failure";
  } catch (const InternalFailure& f) {
    EXPECT_STREQ(f.what(), "MultiNeighbor doesn't support do_move");
  }
  // Neither the refused moves nor the successful deltas may alter the state passed in.
  EXPECT_EQ(a, (State{0, 1}));
}

}  // namespace
}  // namespace vornik
