// Evaluations: worked values, the symmetry flag, failures, and the deltas of
// every kind and move kind against an apply-read-undo reference and against
// the change of the objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "common/failure.h"
#include "problem/array_problem.h"
#include "problem/evaluation.h"

namespace vornik {
namespace {

// The seed is constant, so repeated runs start alike. get_all_mov() below relies on the size,
// while problems built with size 0 still hold a full-length state.
MoveType sized(MoveKind kind, std::uint32_t n) {
  MoveType m = MoveType::simple(kind, Xoshiro128pp::from_seed(7));
  m.set_size(n);
  return m;
}

// Compares representations, not values: 0.0 and -0.0 differ here although == calls them equal, and
// two NaNs match whatever their payloads.
bool same_bits(double x, double y) {
  return (std::isnan(x) && std::isnan(y)) ||
         std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// Returns the message so that a test can tell which failure came first. Exceptions of other types
// pass through to the test framework.
template <class F>
std::string failure_text(F&& f) {
  try {
    f();
  } catch (const InternalFailure& e) {
    return e.what();
  }
  return "no failure";
}

// ---- reference: the plain incremental formulas, applying and undoing the move

struct Data {
  EvalKind kind;
  // Item weights for the bin kinds, but x, y pairs for TspCoords; there d holds the derived table
  // for the reference's use, and build() passes on just the points.
  std::vector<double> w;
  double cap = 0.0;
  Matrix d, f;
};

// Recomputes the objective from scratch with unchecked indexing, so a tour needs at least one
// city. The order of additions matters, since callers compare the result bit for bit.
double ref_eval(const Data& x, const State& a) {
  const std::size_t n = a.size();
  switch (x.kind) {
    case EvalKind::EmptyBins: {
      // Counts the bins closed by an overflow, without the one still open. With capacity 10 and
      // weights 4, 4, 4 the fill goes 4, 8, 12; the 12 closes one bin and the third item starts
      // the next, giving 1.
      double bins = 0.0, fill = 0.0;
      for (auto k : a) {
        const double w = x.w[k];
        fill = fill + w;
        if (fill > x.cap) {
          bins = bins + 1;
          fill = w;
        }
      }
      return bins;
    }
    case EvalKind::EmptySpace:
    case EvalKind::EmptySpaceExp: {
      const bool sq = x.kind == EvalKind::EmptySpaceExp;
      double sum = 0.0, fill = 0.0;
      for (auto k : a) {
        // The gap must be taken before the item is added: on overflow it is the space left in the
        // bin being closed. Weights 3, 8, 3, 6 with capacity 10 leave 7, 2 and finally 1, so 10,
        // or 49 + 4 + 1 = 54 squared.
        const double gap = x.cap - fill;
        fill = fill + x.w[k];
        if (fill > x.cap) {
          sum = sum + (sq ? gap * gap : gap);
          fill = x.w[k];
        }
      }
      // Adds the bin still open after the loop. An item above the capacity makes its space
      // negative: 12 against 10 gives 10 - 2 = 8, or 100 + 4 = 104 squared.
      return sq ? sum + (x.cap - fill) * (x.cap - fill) : sum + (x.cap - fill);
    }
    case EvalKind::Tsp:
    case EvalKind::TspCoords: {
      double sum = 0.0;
      for (std::size_t k = 0; k + 1 < n; ++k) sum = sum + x.d[a[k]][a[k + 1]];
      return sum + x.d[a[n - 1]][a[0]];
    }
    case EvalKind::Qap: {
      double sum = 0.0;
      for (std::size_t i = 0; i < x.d.size(); ++i)
        for (std::size_t j = i + 1; j < x.d.size(); ++j) sum = sum + x.d[i][j] * x.f[a[i]][a[j]];
      return sum;
    }
    case EvalKind::QapFull: {
      double sum = 0.0;
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) sum = sum + x.d[i][j] * x.f[a[i]][a[j]];
      return sum;
    }
    case EvalKind::Custom:  // tested in test_custom_evaluation.cpp
      break;
  }
  return 0.0;
}

// Sums the edges at the positions a move touches, once before and once after the move. It needs i
// < j < n. Neighbours wrap round: for i = 0 the predecessor is the last city, for j = n - 1 the
// successor is the first.
double ref_tsp_edges(const Data& x, const State& a, Move m, MoveKind kind, bool symmetric) {
  const auto& d = x.d;
  const std::size_t n = a.size(), i = m.i, j = m.j;
  const auto prev = i > 0 ? a[i - 1] : a[n - 1];
  const auto next = a[(j + 1) % n];
  if (kind == MoveKind::Reverse && symmetric) return 0.0 + d[prev][a[i]] + d[a[j]][next];
  if (kind == MoveKind::Reverse) {
    // A reversal walks the inner edges the other way. On a symmetric table their lengths stay the
    // same and the two boundary edges suffice, but here all j - i inner edges must be summed too.
    double inside = 0.0;
    for (std::size_t k = i; k < j; ++k) inside = inside + d[a[k]][a[k + 1]];
    return inside + d[prev][a[i]] + d[a[j]][next];
  }
  double sum = 0.0 + d[prev][a[i]] + d[a[i]][a[i + 1]];
  // For neighbouring positions j - 1 equals i, and the edge between them was already added as a[i]
  // to a[i + 1].
  if (j - 1 != i) sum = sum + d[a[j - 1]][a[j]];
  return sum + d[a[j]][next];
}

// The state comes by value, so the move applied here needs no undo. For the bin kinds the delta is
// the difference of two full evaluations.
double ref_delta(const Data& x, bool symmetric, Move m, const MoveType& t, State a) {
  if (x.kind == EvalKind::Qap) {
    // Treats any move as an exchange of positions i and j, whatever the move type. With symmetric
    // tables the term between those two stays the same, so both are skipped. For kQapD, kQapF and
    // move (0, 2) just s = 1 remains: (1 - 2) * (5 - 3) = -2.
    double sum = 0.0;
    for (std::size_t s = 0; s < x.d.size(); ++s) {
      if (s == m.i || s == m.j) continue;
      sum = sum + (x.d[m.j][s] - x.d[m.i][s]) * (x.f[a[m.i]][a[s]] - x.f[a[m.j]][a[s]]);
    }
    return sum;
  }
  if (x.kind == EvalKind::Tsp || x.kind == EvalKind::TspCoords) {
    const double before = ref_tsp_edges(x, a, m, t.kind(), symmetric);
    t.do_move(a, m);
    return ref_tsp_edges(x, a, m, t.kind(), symmetric) - before;
  }
  const double before = ref_eval(x, a);
  t.do_move(a, m);
  return ref_eval(x, a) - before;
}

Evaluation build(const Data& x) {
  switch (x.kind) {
    case EvalKind::EmptyBins:
      return Evaluation::empty_bins(x.w, x.cap);
    case EvalKind::EmptySpace:
      return Evaluation::empty_space(x.w, x.cap);
    case EvalKind::EmptySpaceExp:
      return Evaluation::empty_space_exp(x.w, x.cap);
    case EvalKind::Tsp:
      return Evaluation::tsp(x.d);
    case EvalKind::Qap:
      return Evaluation::qap(x.d, x.f);
    case EvalKind::TspCoords:
      return Evaluation::tsp_coords(PointRule::Euclidean, x.w);
    case EvalKind::QapFull:
      return Evaluation::qap_full(x.d, x.f);
    case EvalKind::Custom:
      break;
  }
  return Evaluation();
}

// The diagonal is not compared, and the negated == makes a mirrored pair of NaNs count as
// asymmetric, as the SymmetryFlag test expects of the evaluation.
bool is_symmetric(const Matrix& m) {
  for (std::size_t p = 0; p < m.size(); ++p)
    for (std::size_t q = 0; q < p; ++q)
      if (!(m[p][q] == m[q][p])) return false;
  return true;
}

// Where the plain formula is not the change of the objective, the delta is
// the true change instead (compared within rounding). The full-sum qap has
// no plain formula to compare with: its delta is always the true change.
bool mended(const Data& x, Move m, MoveKind kind, std::size_t n) {
  if (x.kind == EvalKind::QapFull) return true;
  // Positions 0 and n - 1 meet at the closing edge, which the plain formula counts twice. On a
  // symmetric table that edge keeps its length when its ends change places, so the surplus
  // cancels; otherwise it does not.
  if (x.kind == EvalKind::Tsp) return !is_symmetric(x.d) && m.i == 0 && m.j == n - 1;
  // The exchange formula reads whole rows, which matches the upper-triangle objective for
  // symmetric tables. A reversal with j - i of 1 or 2 swaps a single pair, so it is an exchange;
  // from 3 on a second pair moves as well.
  if (x.kind == EvalKind::Qap)
    return !is_symmetric(x.d) || !is_symmetric(x.f) ||
           (kind == MoveKind::Reverse && m.j - m.i >= 3);
  return false;
}

// ---- worked values ------------------------------------------------------------

TEST(EvaluationValues, BinKinds) {
  struct Case {
    std::vector<double> w;
    double cap;
    State a;
    double bins, space, space_exp;
  };
  // The second and third rows order the same items differently: both leave 10 units, but gaps 4,
  // 4, 2 give 36 squared where 7, 2, 1 give 54. Without items, one untouched bin remains open.
  const std::vector<Case> cases{
      {{4, 4, 4}, 10, {0, 1, 2}, 1.0, 8.0, 40.0},
      {{3, 8, 3, 6}, 10, {0, 1, 2, 3}, 2.0, 10.0, 54.0},
      {{3, 8, 3, 6}, 10, {0, 2, 3, 1}, 2.0, 10.0, 36.0},
      {{5, 5}, 10, {0, 1}, 0.0, 0.0, 0.0},
      {{12}, 10, {0}, 1.0, 8.0, 104.0},
      {{4, 4}, 10, {}, 0.0, 10.0, 100.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Evaluation::empty_bins(c.w, c.cap).eval(c.a), c.bins);
    EXPECT_EQ(Evaluation::empty_space(c.w, c.cap).eval(c.a), c.space);
    EXPECT_EQ(Evaluation::empty_space_exp(c.w, c.cap).eval(c.a), c.space_exp);
  }
}

const Matrix kTsp5{
    {0, 3, 4, 2, 7}, {3, 0, 4, 6, 3}, {4, 4, 0, 5, 8}, {2, 6, 5, 0, 6}, {7, 3, 8, 6, 0}};
const Matrix kAsym4{{0, 1, 9, 9}, {2, 0, 1, 9}, {9, 3, 0, 1}, {1, 9, 4, 0}};
const Matrix kQapD{{0, 2, 3}, {2, 0, 1}, {3, 1, 0}};
const Matrix kQapF{{0, 5, 2}, {5, 0, 3}, {2, 3, 0}};

// Places `a` into a fresh problem by swaps of the problem's own state.
ArrayProblem problem_at(const Evaluation& e, const State& a) {
  ArrayProblem p(sized(MoveKind::Swap, 0), e);
  State cur = p.state();
  for (std::uint32_t k = 0; k < a.size(); ++k) {
    // Positions before k are settled, so the search starts at k. It has no bound: `a` must be a
    // permutation of the problem's state.
    std::uint32_t at = k;
    while (cur[at] != a[k]) ++at;
    if (at != k) {
      p.do_mov(Move{k, at});
      // The local copy must follow the problem, or the next search would use outdated positions.
      std::swap(cur[k], cur[at]);
    }
  }
  return p;
}

// Each case runs through the evaluation itself and through a problem.
double delta_both_ways(const Evaluation& e, State a, Move m, MoveKind kind) {
  const MoveType t = sized(kind, static_cast<std::uint32_t>(a.size()));
  const double direct = e.delta_eval(m, t, a);
  ArrayProblem p = problem_at(e, a);
  // The move type is passed explicitly because the problem was built with a Swap type of size 0,
  // not with the kind under test.
  EXPECT_TRUE(same_bits(direct, p.delta_eval(m, &t)));
  return direct;
}

TEST(EvaluationValues, TspSymmetric) {
  const Evaluation e = Evaluation::tsp(kTsp5);
  const State a{0, 1, 2, 3, 4};
  EXPECT_TRUE(e.symmetric());
  // 3 + 4 + 5 + 6 + 7 = 25. Exchanging positions 1 and 3, or reversing between them, gives 0, 3,
  // 2, 1, 4 with 2 + 5 + 4 + 3 + 7 = 21, hence -4.
  EXPECT_EQ(e.eval(a), 25.0);
  for (MoveKind k : {MoveKind::Swap, MoveKind::Tsp, MoveKind::Reverse})
    EXPECT_EQ(delta_both_ways(e, a, {1, 3}, k), -4.0);
  EXPECT_EQ(delta_both_ways(e, a, {0, 4}, MoveKind::Swap), -4.0);
  EXPECT_EQ(delta_both_ways(e, a, {0, 2}, MoveKind::Reverse), -2.0);
}

TEST(EvaluationValues, TspAsymmetric) {
  const Evaluation e = Evaluation::tsp(kAsym4);
  EXPECT_FALSE(e.symmetric());
  EXPECT_EQ(e.eval({0, 1, 2, 3}), 4.0);
  // The tour becomes 0, 3, 2, 1 with 9 + 4 + 3 + 2 = 18, up 14 from 4. The inner edges go from 1 +
  // 1 to 4 + 3, which boundary edges alone would miss.
  EXPECT_EQ(delta_both_ways(e, {0, 1, 2, 3}, {1, 3}, MoveKind::Reverse), 14.0);
  EXPECT_EQ(delta_both_ways(e, {0, 1, 2, 3}, {1, 2}, MoveKind::Reverse), 18.0);
  EXPECT_EQ(e.eval({0, 2, 1, 3}), 22.0);
  EXPECT_EQ(delta_both_ways(e, {0, 2, 1, 3}, {2, 3}, MoveKind::Reverse), -1.0);
}

TEST(EvaluationValues, TspClosingEdgeCountsOnce) {
  // (0, n-1) on an asymmetric table, and any move of two cities: the plain
  // four edges would count the closing edge twice.
  const Evaluation e = Evaluation::tsp(kAsym4);
  const State a{0, 1, 2, 3};
  EXPECT_EQ(delta_both_ways(e, a, {0, 3}, MoveKind::Swap), e.eval({3, 1, 2, 0}) - 4.0);
  EXPECT_EQ(delta_both_ways(e, a, {0, 3}, MoveKind::Reverse), e.eval({3, 2, 1, 0}) - 4.0);
  // The tour costs 1 + 5 = 6 in either order. The plain edges would give 5 + 1 + 5 = 11 before and
  // 1 + 5 + 1 = 7 after, a false change of -4.
  const Evaluation two = Evaluation::tsp({{0, 1}, {5, 0}});
  for (MoveKind k : {MoveKind::Swap, MoveKind::Reverse, MoveKind::Tsp})
    EXPECT_EQ(delta_both_ways(two, {0, 1}, {0, 1}, k), 0.0);
}

TEST(EvaluationValues, Qap) {
  const Evaluation e = Evaluation::qap(kQapD, kQapF);
  // 2*5 + 3*2 + 1*3 = 19, and with the ends exchanged 2*3 + 3*2 + 1*5 = 17. Reversing all three
  // positions is that same exchange.
  EXPECT_EQ(e.eval({0, 1, 2}), 19.0);
  EXPECT_EQ(e.eval({2, 1, 0}), 17.0);
  for (MoveKind k : {MoveKind::Swap, MoveKind::Tsp, MoveKind::Reverse})
    EXPECT_EQ(delta_both_ways(e, {0, 1, 2}, {0, 2}, k), -2.0);
  EXPECT_EQ(Evaluation::qap({}, {}).eval({}), 0.0);
  EXPECT_THROW(Evaluation::qap(kQapD, kQapF).eval({}), InternalFailure);  // the loop runs over D
}

TEST(EvaluationValues, QapUsesUpperTriangleOfDistances) {
  // Only D[i][j] with i < j weighs a pair; the lower triangle is never read.
  const Matrix d{{0, 2, 3}, {100, 0, 1}, {-7, 50, 0}};
  const Evaluation e = Evaluation::qap(d, kQapF);
  EXPECT_EQ(e.eval({0, 1, 2}), 19.0);
  // The plain exchange formula would read the lower entry 50 and give (50 - 2) * (5 - 3) = 96
  // instead of -2.
  EXPECT_EQ(delta_both_ways(e, {0, 1, 2}, {0, 2}, MoveKind::Swap), -2.0);
}

TEST(EvaluationValues, SymmetryFlag) {
  const double nan = std::nan("");
  struct Case {
    Matrix d;
    bool symmetric;
  };
  // An empty table has no pair to differ, so it is symmetric. A NaN on the diagonal has no effect,
  // but mirrored NaNs do, being unequal to themselves.
  const std::vector<Case> cases{
      {{{0, 1}, {1, 0}}, true},
      {{{0, 1}, {2, 0}}, false},
      {{{0, nan}, {nan, 0}}, false},
      {{}, true},
      {{{nan, 1}, {1, 7}}, true},
      {{{0, 1, 2}, {1, 0, 3}, {2, 3, 0}}, true},
      {{{0, 1, 2}, {1, 0, 3}, {2, 4, 0}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Evaluation::tsp(c.d).symmetric(), c.symmetric);
}

// ---- failures -----------------------------------------------------------------

TEST(EvaluationFailures, EmptyTspState) {
  const Evaluation e = Evaluation::tsp({});
  State a;
  EXPECT_THROW(e.eval(a), InternalFailure);
  EXPECT_THROW(e.delta_eval({0, 1}, sized(MoveKind::Swap, 0), a), InternalFailure);
  ArrayProblem p(sized(MoveKind::Swap, 0), e);
  EXPECT_THROW(p.eval(), InternalFailure);
  EXPECT_THROW(p.delta_eval({0, 1}), InternalFailure);
}

TEST(EvaluationFailures, RowTooShortForSymmetryTest) {
  // Comparing D[1][0] with its mirror D[0][1] needs a second entry in row 0, which has one.
  EXPECT_THROW(Evaluation::tsp({{0}, {1, 0}}), InternalFailure);
  // The test stops at the first difference, before reaching the short row.
  EXPECT_NO_THROW(Evaluation::tsp({{0, 5, 2}, {1, 0}, {2, 3, 0}}));
}

TEST(EvaluationFailures, TablesTooSmallFailWhenRead) {
  const Evaluation ragged = Evaluation::tsp({{0, 5, 2}, {1, 0}, {2, 3, 0}});
  EXPECT_THROW(ragged.eval({0, 1, 2}), InternalFailure);
  EXPECT_NO_THROW(ragged.eval({0, 2, 1}));  // never reads D[1][2]
  ArrayProblem p(sized(MoveKind::Swap, 0), ragged);
  EXPECT_THROW(p.eval(), InternalFailure);
  // Old reads D[0][1], D[1][2] for swap (0, 1): out of range.
  EXPECT_THROW(p.delta_eval({0, 1}), InternalFailure);
  EXPECT_EQ(p.state(), (State{0, 1, 2}));

  // The flow table lacks index 2. Construction accepts this; the failure comes when the sum, or
  // the delta's remaining position 2, needs that index.
  const Evaluation small_flow = Evaluation::qap(kQapD, {{0, 1}, {1, 0}});
  EXPECT_THROW(small_flow.eval({0, 1, 2}), InternalFailure);
  ArrayProblem q(sized(MoveKind::Swap, 0), small_flow);
  EXPECT_THROW(q.delta_eval({0, 1}), InternalFailure);

  const Evaluation few_weights = Evaluation::empty_bins({1, 2}, 3);
  EXPECT_THROW(few_weights.eval({0, 1, 2}), InternalFailure);
  State a{0, 1, 2};
  EXPECT_THROW(few_weights.delta_eval({0, 1}, sized(MoveKind::Swap, 3), a), InternalFailure);
  // A delta that fails must not leave the exchange applied to the caller's state.
  EXPECT_EQ(a, (State{0, 1, 2}));
}

TEST(EvaluationFailures, MultiNeighbor) {
  const MoveType multi =
      MoveType::multi_neighbor({sized(MoveKind::Swap, 4), sized(MoveKind::Reverse, 4)}, {});
  const std::string no_move = "MultiNeighbor doesn't support do_move";
  State a{0, 1, 2, 3};
  for (const Evaluation& e : {Evaluation::empty_bins({1, 2, 3, 4}, 5), Evaluation::tsp(kAsym4),
                              Evaluation::empty_space_exp({1, 2, 3, 4}, 5)}) {
    EXPECT_EQ(failure_text([&] { e.delta_eval({1, 2}, multi, a); }), no_move);
    ArrayProblem p(multi, e);
    EXPECT_EQ(failure_text([&] { p.delta_eval({1, 2}); }), no_move);
  }
  // tsp reads "old" first: a position outside the state fails there.
  EXPECT_NE(failure_text([&] { Evaluation::tsp(kAsym4).delta_eval({1, 7}, multi, a); }), no_move);
  // The check above would also pass if nothing failed, since the marker text differs from the
  // message too; this one demands a failure.
  EXPECT_NE(failure_text([&] {
              Evaluation::tsp(kAsym4).delta_eval({1, 7}, multi, a);
            }),
            "no failure");
  // qap only exchanges, whatever the move type.
  State q{0, 1, 2};
  EXPECT_EQ(Evaluation::qap(kQapD, kQapF).delta_eval({0, 2}, multi, q), -2.0);
  EXPECT_EQ(a, (State{0, 1, 2, 3}));
}

// ---- deltas on random instances -----------------------------------------------

Matrix random_matrix(std::size_t n, std::mt19937_64& rng, bool symmetric, bool integral) {
  std::uniform_real_distribution<double> u(0.0, 100.0);
  Matrix m(n, std::vector<double>(n, 0.0));
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q < n; ++q) {
      // A value is drawn even where the mirror entry replaces it, so the number of draws does not
      // depend on symmetry. Rows fill from the top, so m[q][p] with q < p is ready. Integral
      // values run from 0 to 9.
      const double v = integral ? std::floor(u(rng) / 10) : u(rng);
      m[p][q] = (symmetric && q < p) ? m[q][p] : v;
    }
  return m;
}

State random_permutation(std::size_t n, std::mt19937_64& rng) {
  State a(n);
  for (std::uint32_t k = 0; k < n; ++k) a[k] = k;
  std::shuffle(a.begin(), a.end(), rng);
  return a;
}

std::vector<Data> random_instances(std::size_t n, std::mt19937_64& rng) {
  std::vector<Data> out;
  std::uniform_real_distribution<double> u(0.0, 10.0);
  std::vector<double> w(n);
  for (double& x : w) x = u(rng);
  for (EvalKind k : {EvalKind::EmptyBins, EvalKind::EmptySpace, EvalKind::EmptySpaceExp})
    out.push_back({k, w, 12.5, {}, {}});
  for (bool sym : {true, false})
    for (bool integral : {true, false})
      out.push_back({EvalKind::Tsp, {}, 0, random_matrix(n, rng, sym, integral), {}});
  // Tours over points: w holds the points (x, y pairs) and d the table they
  // stand for.
  std::vector<double> points(2 * n);
  for (double& c : points) c = u(rng);
  out.push_back(
      {EvalKind::TspCoords, points, 0, point_distance_matrix(PointRule::Euclidean, points), {}});
  for (bool dsym : {true, false})
    for (bool fsym : {true, false})
      out.push_back({EvalKind::Qap,
                     {},
                     0,
                     random_matrix(n, rng, dsym, false),
                     random_matrix(n, rng, fsym, false)});
  for (bool asym : {true, false})
    for (bool bsym : {true, false})
      out.push_back({EvalKind::QapFull,
                     {},
                     0,
                     random_matrix(n, rng, asym, false),
                     random_matrix(n, rng, bsym, false)});
  return out;
}

TEST(EvaluationDelta, EveryKindAndMoveKindOnRandomInstances) {
  std::mt19937_64 rng(2024);
  // With two cities the one move (0, 1) is adjacent and also spans the closing edge. From 4 on, a
  // reversal can move two pairs.
  for (std::size_t n : {2u, 3u, 4u, 5u, 7u, 12u}) {
    for (const Data& x : random_instances(n, rng)) {
      const Evaluation e = build(x);
      const bool sym =
          (x.kind == EvalKind::Tsp || x.kind == EvalKind::TspCoords) && is_symmetric(x.d);
      for (int round = 0; round < 3; ++round) {
        const State a = random_permutation(n, rng);
        ArrayProblem p = problem_at(e, a);
        ASSERT_EQ(p.state(), a);
        const double before = ref_eval(x, a);
        ASSERT_TRUE(same_bits(p.eval(), before));
        ASSERT_TRUE(same_bits(e.eval(a), before));
        for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse, MoveKind::Tsp}) {
          const MoveType t = sized(kind, static_cast<std::uint32_t>(n));
          for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t j = i + 1; j < n; ++j) {
              const Move m{i, j};
              State b = a;
              const double fast = p.delta_eval(m, &t);
              const double checked = e.delta_eval(m, t, b);
              ASSERT_EQ(p.state(), a);
              ASSERT_EQ(b, a);
              State after = a;
              t.do_move(after, m);
              const double truth = ref_eval(x, after) - before;
              const std::string where = "kind " + std::to_string(int(x.kind)) + " move kind " +
                                        std::to_string(int(kind)) + " n " + std::to_string(n) +
                                        " (" + std::to_string(i) + ", " + std::to_string(j) + ")";
              // The allowance grows with the objective, whose rounding the difference inherits.
              // Adding 1.0 keeps it above zero when the objective is 0, as EmptyBins may give.
              const double tol = 1e-9 * (1.0 + std::fabs(before));
              EXPECT_NEAR(fast, truth, tol) << where;
              EXPECT_NEAR(checked, truth, tol) << where;
              // Where the plain formula is the true change, equality of bits is demanded as well,
              // so a reordered sum would show.
              if (!mended(x, m, kind, n)) {
                const double plain = ref_delta(x, sym, m, t, a);
                EXPECT_TRUE(same_bits(fast, plain)) << where << " " << fast << " " << plain;
                EXPECT_TRUE(same_bits(checked, plain)) << where;
              }
            }
        }
      }
    }
  }
}

TEST(EvaluationDelta, BinKindsEqualFullReevaluationBitForBit) {
  // Gaps of decimal weights round; the delta must be e1 - e0 exactly.
  const std::vector<double> w{0.1, 0.7, 0.3, 0.9, 0.2, 0.6, 0.4, 0.8};
  std::mt19937_64 rng(5);
  for (EvalKind k : {EvalKind::EmptyBins, EvalKind::EmptySpace, EvalKind::EmptySpaceExp}) {
    const Data x{k, w, 1.0, {}, {}};
    const Evaluation e = build(x);
    const State a = random_permutation(w.size(), rng);
    ArrayProblem p = problem_at(e, a);
    for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse}) {
      const MoveType t = sized(kind, 8);
      for (const Move& m : t.get_all_mov()) {
        State after = a;
        t.do_move(after, m);
        EXPECT_TRUE(same_bits(p.delta_eval(m, &t), ref_eval(x, after) - ref_eval(x, a)));
      }
    }
  }
}

TEST(EvaluationDelta, LooseTablesTakeTheCheckedPathWithTheSameValues) {
  // Rows longer than the state: nothing fails, but the tables are not flat.
  std::mt19937_64 rng(11);
  const std::size_t n = 6;
  for (bool sym : {true, false}) {
    Data x{EvalKind::Tsp, {}, 0, random_matrix(n, rng, sym, false), {}};
    // The extra column belongs to no city. A stray read of it would shift a result by about a
    // million, and the symmetry flag checked below must not depend on it.
    for (auto& row : x.d) row.push_back(1e6);
    const Evaluation e = build(x);
    EXPECT_EQ(e.symmetric(), sym);
    const State a = random_permutation(n, rng);
    ArrayProblem p = problem_at(e, a);
    EXPECT_TRUE(same_bits(p.eval(), ref_eval(x, a)));
    for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse}) {
      const MoveType t = sized(kind, n);
      for (const Move& m : t.get_all_mov()) {
        if (mended(x, m, kind, n)) continue;
        EXPECT_TRUE(same_bits(p.delta_eval(m, &t), ref_delta(x, sym, m, t, a)));
      }
    }
  }
  // The flow table has two rows and columns more than the distance table, which sets the state's
  // length. Both are symmetric and the moves are swaps, so the exchange formula holds throughout.
  Data q{EvalKind::Qap,
         {},
         0,
         random_matrix(n, rng, true, false),
         random_matrix(n + 2, rng, true, false)};
  const Evaluation e = build(q);
  const State a = random_permutation(n, rng);
  ArrayProblem p = problem_at(e, a);
  EXPECT_TRUE(same_bits(p.eval(), ref_eval(q, a)));
  const MoveType t = sized(MoveKind::Swap, n);
  for (const Move& m : t.get_all_mov())
    EXPECT_TRUE(same_bits(p.delta_eval(m, &t), ref_delta(q, false, m, t, a)));
}

}  // namespace
}  // namespace vornik
