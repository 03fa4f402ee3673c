/*
 * Checks the or-opt move, which shifts a segment of one to three elements across a range of
 * positions, from its encoding up to whole searches. A move carries the first position of the
 * range in `i`, and in `j` the form code above bit 28 with the last position below it. Expected
 * lists, states and draws are rebuilt here by plain code and compared with what the move type
 * yields. Deltas are then compared with objective values before and after each move, and four
 * searches run with the move.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "local_search/run_control.h"
#include "local_search/simulated_annealing/simulated_annealing.h"
#include "local_search/steepest_descent/steepest_descent.h"
#include "local_search/tabu_search/tabu_search.h"
#include "local_search/vns/variable_neighborhood.h"
#include "problem/or_opt_move.h"
#include "test_searches_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using TF = TerminationFunction;

// The size is set by hand because these tests list, count and draw moves from the type itself,
// with no problem around it.
MoveType or_opt_type(std::uint32_t n, std::uint64_t seed = 1) {
  MoveType t = simple(MoveKind::OrOpt, seed);
  t.set_size(n);
  return t;
}

// Each value equals its own position, so after a move a value tells where it came from.
State identity(std::uint32_t n) {
  State s(n);
  for (std::uint32_t k = 0; k < n; ++k) s[k] = k;
  return s;
}

// The move by its description: cut the segment out of the range and put it
// back at the other end of the range, reversed if the form says so.
State moved_by_hand(const State& a, std::uint32_t first, std::uint32_t last, std::uint32_t len,
                    bool back, bool rev) {
  // `last` is inclusive, hence the + 1. For state 0 1 2 3 4 with first 1, last 4, len 2, not back
  // but reversed: the range is 1 2 3 4, the segment 1 2 turns into 2 1, and the result is 0 3 4 2
  // 1.
  State range(a.begin() + first, a.begin() + last + 1);
  State seg, rest;
  if (!back) {
    seg.assign(range.begin(), range.begin() + len);
    rest.assign(range.begin() + len, range.end());
  } else {
    seg.assign(range.end() - len, range.end());
    rest.assign(range.begin(), range.end() - len);
  }
  if (rev) std::reverse(seg.begin(), seg.end());
  State out(a.begin(), a.begin() + first);
  if (!back) {
    out.insert(out.end(), rest.begin(), rest.end());
    out.insert(out.end(), seg.begin(), seg.end());
  } else {
    out.insert(out.end(), seg.begin(), seg.end());
    out.insert(out.end(), rest.begin(), rest.end());
  }
  out.insert(out.end(), a.begin() + last + 1, a.end());
  return out;
}

// Form codes in order, with their segment length, side and orientation.
struct Form {
  std::uint32_t len;
  bool back, rev;
};
// The index is the form code. A segment of one has no reversed form, which leaves ten entries
// instead of twelve.
const Form kForms[10] = {{1, false, false}, {1, true, false}, {2, false, false}, {2, false, true},
                         {2, true, false},  {2, true, true},  {3, false, false}, {3, false, true},
                         {3, true, false},  {3, true, true}};

TEST(OrOptMoves, ListedInRangeThenFormOrderAndCounted) {
  for (std::uint32_t n = 0; n <= 8; ++n) {
    const MoveType t = or_opt_type(n);
    std::vector<Move> expected;
    // Writing i + 1 < n avoids the unsigned wrap of n - 1 at n = 0. A range must be longer than
    // its segment, so two positions admit 2 forms, three admit 6 and longer ones all 10. For n = 3
    // that makes 2 + 6 + 2 = 10 moves.
    for (std::uint32_t i = 0; i + 1 < n; ++i)
      for (std::uint32_t h = i + 1; h < n; ++h)
        for (std::uint32_t form = 0; form < 10; ++form)
          if (h - i + 1 > kForms[form].len) expected.push_back(Move{i, (form << 28) | h});
    EXPECT_EQ(t.get_all_mov(), expected) << "n = " << n;
    EXPECT_EQ(t.move_count(), expected.size()) << "n = " << n;
  }
}

TEST(OrOptMoves, ApplyAsDescribedAndUndo) {
  const std::uint32_t n = 8;
  const MoveType t = or_opt_type(n);
  std::mt19937_64 rng(3);
  State start = identity(n);
  std::shuffle(start.begin(), start.end(), rng);
  std::set<State> reached;
  for (const Move m : t.get_all_mov()) {
    // For example, j = (3 << 28) | 5 splits into form 3, a reversed pair moved to the end, and
    // last position 5.
    const Form f = kForms[m.j >> 28];
    const std::uint32_t h = m.j & 0x0FFFFFFF;
    State a = start;
    t.do_move(a, m);
    EXPECT_EQ(a, moved_by_hand(start, m.i, h, f.len, f.back, f.rev));
    EXPECT_NE(a, start);
    reached.insert(a);
    // Undo takes the forward move itself, not its inverse.
    t.undo_move(a, m);
    EXPECT_EQ(a, start);
  }
  // Different moves may reach the same state: on a range of two, forms 0 and 1 both swap the pair.
  // So only more than half of the 200 moves must give distinct states.
  EXPECT_GT(reached.size(), t.move_count() / 2);
}

TEST(OrOptMoves, RefusesMovesOutsideTheState) {
  const MoveType t = or_opt_type(6);
  State a = identity(6);
  // In order: last position past the end, a range of one position, a pair filling its whole range,
  // a form code past the table, and a last position past the end under another form.
  for (const Move bad : {Move{0, 6}, Move{2, 2}, Move{0, (2u << 28) | 1}, Move{0, (10u << 28) | 4},
                         Move{3, (1u << 28) | 6}}) {
    EXPECT_THROW(t.do_move(a, bad), InternalFailure);
    // A refusal has to come before any element is moved, or the state would be left half changed.
    EXPECT_EQ(a, identity(6));
  }
}

// The documented draws: length 1 + U(min(3, n-1)), first position
// U(n - len + 1), the element it lands beside U(n - len), then, for a
// segment of two or three, reversal U(2).
TEST(OrOptMoves, DrawsFollowTheDocumentedSequence) {
  for (std::uint32_t n : {2u, 3u, 4u, 9u, 30u}) {
    MoveType t = or_opt_type(n, 77);
    // A second generator with the same seed replays the draws, so the calls below must match those
    // of `get_mov` in number and order.
    Xoshiro128pp g = Xoshiro128pp::from_seed(77);
    const std::vector<Move> all = t.get_all_mov();
    for (int k = 0; k < 200; ++k) {
      const Move m = t.get_mov();
      const std::uint32_t len = 1 + g.below(std::min(n - 1, 3u));
      const std::uint32_t start = g.below(n - len + 1);
      const std::uint32_t other = g.below(n - len);
      // The short circuit matters: a single element consumes no draw for reversal, and an extra
      // one would put the two generators out of step.
      const bool rev = len > 1 && g.below(2) == 1;
      State a = identity(n);
      t.do_move(a, m);
      // The segment now sits next to the element drawn, on the side named.
      State rest = identity(n);
      rest.erase(rest.begin() + start, rest.begin() + start + len);
      // `other` indexes the elements left once the segment is out. With n = 9, len 2, start 3 and
      // other 1, the neighbour is 1 and the result begins 0 3 4 1 2; with other 3 the neighbour is
      // 5 and it begins 0 1 2 5 3 4.
      const std::uint32_t beside = rest[other];
      const auto at = std::find(a.begin(), a.end(), beside) - a.begin();
      State seg;
      for (std::uint32_t s = 0; s < len; ++s) seg.push_back(start + s);
      if (rev) std::reverse(seg.begin(), seg.end());
      State got = other < start ? State(a.begin() + at - len, a.begin() + at)
                                : State(a.begin() + at + 1, a.begin() + at + 1 + len);
      EXPECT_EQ(got, seg) << "n = " << n << " draw " << k;
      EXPECT_NE(std::find(all.begin(), all.end(), m), all.end());
    }
  }
  MoveType tiny = or_opt_type(1);
  EXPECT_THROW(tiny.get_mov(), InternalFailure);
}

// Every evaluation kind: the delta of each move equals the objective after
// the move minus before, through delta_eval, through the scan of the whole
// neighbourhood, and through the checked path of a table that is not flat.
struct DeltaCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  int kind;  // 0 tsp sym, 1 tsp asym, 2 qap sym, 3 qap asym, 4..6 bins, 7 tsp ragged,
             // 8 qap_full sym, 9 qap_full asym, 10 tsp over points
};

class OrOptDeltas : public ::testing::TestWithParam<DeltaCase> {};

Evaluation evaluation_for(int kind, std::mt19937_64& rng, std::uint32_t n) {
  std::uniform_int_distribution<int> v(0, 9);
  // Integer entries with a zero diagonal; the symmetric form draws the upper triangle and mirrors
  // it.
  auto table = [&](bool sym) {
    Matrix d(n, std::vector<double>(n, 0.0));
    for (std::uint32_t p = 0; p < n; ++p)
      for (std::uint32_t q = 0; q < n; ++q)
        if (p != q && (!sym || p < q)) d[p][q] = v(rng);
    if (sym)
      for (std::uint32_t p = 0; p < n; ++p)
        for (std::uint32_t q = 0; q < p; ++q) d[p][q] = d[q][p];
    return d;
  };
  std::vector<double> w(n);
  // Weights run from 1 to 10, so every item fits a bin of 12.
  for (auto& x : w) x = 1 + v(rng);
  switch (kind) {
    case 0:
      return Evaluation::tsp(table(true));
    case 1:
      return Evaluation::tsp(table(false));
    case 2:
      return Evaluation::qap(table(true), table(true));
    case 3:
      return Evaluation::qap(table(false), table(false));
    case 4:
      return Evaluation::empty_bins(w, 12);
    case 5:
      return Evaluation::empty_space(w, 12);
    case 6:
      return Evaluation::empty_space_exp(w, 12);
    case 11:
      return Evaluation::bin_packing(w, 12);
    case 10: {
      std::vector<double> points;
      for (std::uint32_t k = 0; k < 2 * n; ++k) points.push_back(v(rng) * 1.5);
      return Evaluation::tsp_coords(PointRule::Euclidean, points);
    }
    case 8:
    case 9: {
      Matrix a = table(kind == 8), b = table(kind == 8);
      // qap_full also counts a position paired with itself, so the diagonal that `table` leaves at
      // zero is filled.
      for (std::uint32_t k = 0; k < n; ++k) a[k][k] = v(rng), b[k][k] = v(rng);
      return Evaluation::qap_full(a, b);
    }
  }
  // Reached by kind 7, which has no case above.
  Matrix ragged = table(true);
  for (auto& row : ragged) row.push_back(1.0);  // one column too many: not flat
  return Evaluation::tsp(ragged);
}

TEST_P(OrOptDeltas, EqualTheChangeOfTheObjective) {
  const DeltaCase c = GetParam();
  for (std::uint32_t n : {2u, 3u, 4u, 5u, 9u}) {
    std::mt19937_64 rng(n * 31 + c.kind);
    const Evaluation e = evaluation_for(c.kind, rng, n);
    ArrayProblem p(simple(MoveKind::OrOpt), e);
    for (int shuffle = 0; shuffle < 3; ++shuffle) {
      for (int k = 0; k < 5; ++k) p.do_mov(p.get_mov());
      std::vector<double> all;
      // Rated once, before any move is tried. The comparison with all[k] holds only because the
      // loop below undoes each move before the next.
      p.delta_all(all);
      const std::vector<Move> moves = p.get_all_mov();
      ASSERT_EQ(all.size(), moves.size());
      for (std::size_t k = 0; k < moves.size(); ++k) {
        const double before = p.eval();
        const double delta = p.delta_eval(moves[k]);
        p.do_mov(moves[k]);
        const double after = p.eval();
        p.do_mov(p.get_move_type().inverse(moves[k]));
        EXPECT_NEAR(delta, after - before, 1e-9) << "n = " << n << " move " << k;
        EXPECT_NEAR(all[k], delta, 1e-9) << "n = " << n << " move " << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OrOptDeltas,
                         ::testing::Values(DeltaCase{"tsp", 0}, DeltaCase{"atsp", 1},
                                           DeltaCase{"qap", 2}, DeltaCase{"qap_asymmetric", 3},
                                           DeltaCase{"empty_bins", 4}, DeltaCase{"empty_space", 5},
                                           DeltaCase{"empty_space_exp", 6},
                                           DeltaCase{"tsp_not_flat", 7}, DeltaCase{"qap_full", 8},
                                           DeltaCase{"qap_full_asymmetric", 9},
                                           DeltaCase{"tsp_points", 10},
                                           DeltaCase{"bin_packing", 11}),
                         [](const auto& info) { return std::string(info.param.name); });

// The four searches run on it: steepest descent ends where no or-opt move
// improves, and every search's final current value is the state's value.
TEST(OrOptMoves, TheFourSearchesUseIt) {
  std::mt19937_64 rng(21);
  const Evaluation e = random_tour(rng, 14, false, 0, 20);
  auto run = [](LocalSearch& s) {
    RunControl unwatched;
    return s.run(true, unwatched);
  };
  {
    ProblemHandle p = make_problem(simple(MoveKind::OrOpt), e);
    SteepestDescent sd(p, TF::always_true(), true);
    const RunLog log = run(sd);
    EXPECT_EQ(log.back().best_value, eval_of(p));
    // No negative delta may remain at the end of a minimising descent; zero is allowed, since a
    // tie is no improvement.
    p.with_lock([](Problem& q) {
      std::vector<double> deltas;
      q.delta_all(deltas);
      for (double d : deltas) EXPECT_GE(d, 0.0);
    });
  }
  {
    ProblemHandle p = make_problem(simple(MoveKind::OrOpt), e);
    TabuSearch tabu(p, TF::max_iterations(50), true, 7);
    const double end = run(tabu).back().current_value;
    EXPECT_NEAR(end, eval_of(p), 1e-9);
  }
  {
    ProblemHandle p = make_problem(simple(MoveKind::OrOpt), e);
    SimulatedAnnealing sa(p, TF::max_iterations(500), true, 50, 0.9, 20);
    const double end = run(sa).back().current_value;
    EXPECT_NEAR(end, eval_of(p), 1e-9);
  }
  {
    // Combines two move kinds, so that or-opt is exercised as one neighbourhood among several.
    ProblemHandle p = make_problem(multi({simple(MoveKind::Swap), simple(MoveKind::OrOpt)}), e);
    VariableNeighborhood vns(p, TF::always_true(), true);
    const double end = run(vns).back().current_value;
    EXPECT_NEAR(end, eval_of(p), 1e-9);
  }
}

}  // namespace
}  // namespace vornik
