/*
 * Checks the tabu search against a second, deliberately plain implementation of the same rules,
 * and then against results worked out by hand. Random instances go through both the fast code and
 * the written scan or run, and the chosen moves, logged rows and final states must agree. The
 * hand-worked cases use a tour with a single move that toggles between two lengths, so the effect
 * of list size, direction and stopping rule can be followed step by step. The remaining tests
 * cover call order on the problem, failures that break handles, and the tabu list alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "local_search/tabu_search/admissible_move.h"
#include "local_search/tabu_search/tabu_list.h"
#include "local_search/tabu_search/tabu_search.h"
#include "reference_scan.h"
#include "test_searches_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using TF = TerminationFunction;

LocalSearchHandle tabu(const ProblemHandle& p, const TF& t, bool minimize, std::uint32_t size) {
  return make_search(std::make_unique<TabuSearch>(p, t, minimize, size));
}

// Holds the search's lock for the whole run. The control is a fresh default one, so a run ends
// through its termination function, for want of an admissible move, or by throwing.
RunLog run(const LocalSearchHandle& s, bool log = true) {
  return s.with_lock([&](LocalSearch& x) {
    RunControl unwatched;
    return x.run(log, unwatched);
  });
}

// Tables where ties, NaN and infinite deltas are all common.
Evaluation awkward_tour(std::mt19937_64& rng, std::uint32_t n, bool symmetric) {
  std::uniform_int_distribution<int> pick(0, 19);
  Matrix d(n, std::vector<double>(n, 0.0));
  for (std::uint32_t p = 0; p < n; ++p)
    for (std::uint32_t q = 0; q < n; ++q) {
      if (p == q || (symmetric && q < p)) continue;
      const int r = pick(rng);
      // Of the 20 equally likely draws, 0, 1 and 2 give the special values; the other 17 collapse
      // to 0, 1 or 2 (r = 7 gives 1), which makes equal deltas frequent. The diagonal keeps its 0.
      const double v = r == 0   ? std::numeric_limits<double>::quiet_NaN()
                       : r == 1 ? std::numeric_limits<double>::infinity()
                       : r == 2 ? -std::numeric_limits<double>::infinity()
                                : double(r % 3);
      d[p][q] = v;
      if (symmetric) d[q][p] = v;
    }
  return Evaluation::tsp(std::move(d));
}

// The tabu run the plain way, as the rows a logged run writes, stopping after
// `limit` moves.
std::vector<Row> written_tabu_run(Problem& p, std::uint32_t size, bool minimize,
                                  std::uint32_t limit) {
  double current = p.eval();
  double best = current;
  PlainTabuList list{size, {}};
  std::vector<Row> rows{{current, current, 0}};
  std::uint64_t i = 0;
  while (i < limit) {
    const auto chosen = written_tabu_scan(p, list, minimize);
    if (!chosen) break;
    p.do_mov(chosen->move);
    current += chosen->delta;
    // An equal value counts as a new best. The NaN test is separate because every ordered
    // comparison with NaN is false; once current is NaN, adding deltas keeps it NaN, and best
    // stays NaN too.
    if ((minimize ? current <= best : current >= best) || std::isnan(current)) best = current;
    // What is listed is the state just reached, not the one left, so the starting state is absent
    // until a move returns to it.
    list.push(chosen->hash);
    rows.push_back({best, current, i});
    ++i;
  }
  // The closing row repeats the last values with the number of moves made, while a move's own row
  // carries its index from 0: after 5 moves the last two rows have iterations 4 and 5.
  rows.push_back({best, current, i});
  return rows;
}

TEST(TabuSearchTest, RankedSelectionPicksTheMoveOfThePlainScan) {
  std::mt19937_64 rng(99);
  const MoveKind kinds[] = {MoveKind::Swap, MoveKind::Reverse, MoveKind::Tsp};
  int compared = 0, found = 0, blocked_best = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const std::uint32_t n = 3 + trial % 7;
    const MoveKind kind = kinds[trial % 3];
    // Dividing by 3 first gives each move kind both directions; the pair of kind and direction
    // repeats every 6 trials.
    const bool minimize = (trial / 3) % 2 == 0;
    const Evaluation e = awkward_tour(rng, n, trial % 4 < 2);
    ArrayProblem p(simple(kind, trial), e);
    for (int k = 0; k < 5; ++k) p.do_mov(p.get_mov());

    // Fill the list with states one move away, so that tabu hits are common.
    const std::uint32_t size = 1 + trial % 4;
    TabuList fast_list(size);
    PlainTabuList plain_list{size, {}};
    const std::vector<Move> moves = p.get_all_mov();
    std::uniform_int_distribution<std::size_t> which(0, moves.size() - 1);
    // Two pushes more than the list holds, so eviction is tested as well. Moves are drawn with
    // replacement, so the same hash may be pushed twice.
    for (std::uint32_t k = 0; k < size + 2; ++k) {
      const std::uint64_t h = p.hash_after(moves[which(rng)]);
      fast_list.push(h);
      plain_list.push(h);
    }

    const auto want = written_tabu_scan(p, plain_list, minimize);
    // The batch size may change how the finder works but not its answer: 1, 2 and 64 must all give
    // the plain scan's move.
    for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
      AdmissibleMoveFinder finder(batch);
      std::vector<double> deltas;
      p.delta_all(deltas);
      const auto got = finder.find(p, p.get_move_type(), deltas, fast_list, minimize);
      ++compared;
      // Must be fatal, since the checks below dereference both results once the plain scan has
      // found a move.
      ASSERT_EQ(got.has_value(), want.has_value()) << "trial " << trial << " batch " << batch;
      if (!want) continue;
      ++found;
      EXPECT_EQ(got->move, want->move) << "trial " << trial << " batch " << batch;
      // Deltas can be NaN here, which never equals itself under ==.
      EXPECT_TRUE(same_value(got->delta, want->delta));
      EXPECT_EQ(got->hash, want->hash);
    }
    // Count the cases where the unrestricted best was blocked.
    PlainTabuList empty{size, {}};
    const auto free_choice = written_tabu_scan(p, empty, minimize);
    // With nothing listed, the same scan breaks ties the same way, so a different or missing
    // choice can only come from the tabu list.
    if (free_choice && (!want || !(free_choice->move == want->move))) ++blocked_best;
  }
  // The instances must exercise the interesting paths.
  EXPECT_GT(found, compared / 2);
  // Grows at most once per trial, so this asks for over 50 of 600; found is counted per batch
  // size, out of 1800 comparisons.
  EXPECT_GT(blocked_best, 50);
}

TEST(TabuSearchTest, RunsMatchThePlainRunOnRandomInstances) {
  std::mt19937_64 rng(4242);
  const MoveKind kinds[] = {MoveKind::Swap, MoveKind::Reverse, MoveKind::Tsp};
  const std::uint32_t sizes[] = {0, 1, 2, 3, 7};
  for (int trial = 0; trial < 100; ++trial) {
    const std::uint32_t n = 3 + trial % 6;
    const MoveKind kind = kinds[trial % 3];
    const bool minimize = trial % 2 == 0;
    const std::uint32_t size = sizes[trial % 5];
    const Evaluation e = trial % 4 == 0   ? random_qap(rng, n)
                         : trial % 4 == 1 ? random_tour(rng, n, false, 0.05, 2)
                                          : random_tour(rng, n, true, trial % 8 == 2 ? 0.1 : 0, 2);
    ProblemHandle p = make_problem(kind, e);
    ArrayProblem reference(simple(kind), e);
    // Both runs change their problem's state, so each has its own, built from the same evaluation.
    // The limit of 40 has to equal the search's max_iterations for the closing rows to match.
    const auto want = written_tabu_run(reference, size, minimize, 40);
    const RunLog log = run(tabu(p, TF::max_iterations(40), minimize, size));
    EXPECT_TRUE(rows_equal(rows_of(log), want)) << "trial " << trial;
    // Rows hold values only, and different states can share a value; the hash checks that both
    // runs ended in the same state.
    EXPECT_EQ(hash_of(p), reference.hash()) << "trial " << trial;
    EXPECT_TRUE(elapsed_never_decreases(log));
  }
}

// Expected rows are written as best value, current value, iteration.
struct ListCase {
  std::uint32_t size;
  bool minimize;
  std::vector<Row> rows;
};

// With size 2, the first move lists the 13 state and the second lists the start; the only move
// left leads to 13, which is tabu, so the run ends after 2 moves. With size 1, listing the start
// evicts 13, and the toggling goes on to the limit of 5.
TEST(TabuSearchTest, TheListForbidsReturningToTheLastStates) {
  // One move only, toggling between lengths 3 (start) and 13. Lists of size
  // 0 and 1 forbid only staying put, so the search cycles; with size 2 the
  // previous state is tabu too, but the start never enters the list.
  const std::vector<ListCase> cases{
      {0, true, {{3, 3, 0}, {3, 13, 0}, {3, 3, 1}, {3, 13, 2}, {3, 3, 3}, {3, 13, 4}, {3, 13, 5}}},
      {1, true, {{3, 3, 0}, {3, 13, 0}, {3, 3, 1}, {3, 13, 2}, {3, 3, 3}, {3, 13, 4}, {3, 13, 5}}},
      {2, true, {{3, 3, 0}, {3, 13, 0}, {3, 3, 1}, {3, 3, 2}}},
      {3, true, {{3, 3, 0}, {3, 13, 0}, {3, 3, 1}, {3, 3, 2}}},
      {1,
       false,
       {{3, 3, 0}, {13, 13, 0}, {13, 3, 1}, {13, 13, 2}, {13, 3, 3}, {13, 13, 4}, {13, 13, 5}}},
  };
  for (const ListCase& c : cases) {
    ProblemHandle p = make_problem(MoveKind::Tsp, toggle_tour());
    LocalSearchHandle s = tabu(p, TF::max_iterations(5), c.minimize, c.size);
    EXPECT_TRUE(rows_equal(rows_of(run(s)), c.rows)) << "size " << c.size;
    if (c.size == 2) {
      // Back at the start with both states listed: a second run starts with
      // an empty list, so it repeats the first.
      EXPECT_TRUE(rows_equal(rows_of(run(s)), c.rows));
    }
  }
}

TEST(TabuSearchTest, NewBestOnEqualValuesInBothDirections) {
  for (const bool minimize : {true, false}) {
    Recorded r = recorded_problem(simple(MoveKind::Tsp), toggle_tour());
    run(tabu(r.handle, TF::max_iterations(5), minimize, 1));
    // The start is recorded first; then, minimising, every return to 3 (moves
    // 2 and 4) is a new best; maximising, every visit of 13 (moves 1, 3, 5).
    EXPECT_EQ(count_of(*r.calls, "set_best"), minimize ? 3u : 4u);
  }
}

// Each iteration rates all moves, hashes the candidate, then moves; set_best follows only when the
// value is no worse than the best. The move to 13 therefore has none, the return to 3 has one, and
// the third iteration stops after hash_after because its target is listed.
TEST(TabuSearchTest, CallsOnTheProblemFollowTheRunFrame) {
  Recorded r = recorded_problem(simple(MoveKind::Tsp), toggle_tour());
  run(tabu(r.handle, TF::always_true(), true, 2));
  const std::vector<std::string> want{"eval",     "set_best",  "delta_all",  "hash_after",
                                      "do_mov",   "delta_all", "hash_after", "do_mov",
                                      "set_best", "delta_all", "hash_after"};
  EXPECT_EQ(*r.calls, want);
}

TEST(TabuSearchTest, ReportsTheCurrentValueToTheCriterion) {
  // must_improve sees 13, 3, 13: the third value stops the run.
  ProblemHandle p = make_problem(MoveKind::Tsp, toggle_tour());
  // A list of size 1 never blocks the toggle, so only the criterion can end this run.
  const auto rows = rows_of(run(tabu(p, TF::must_improve(), true, 1)));
  EXPECT_EQ(rows.back().iteration, 3u);
}

// One city leaves nothing to swap, and its tour length is the diagonal entry 2. A logged run still
// writes a start and a closing row; an unlogged one writes the closing row alone.
TEST(TabuSearchTest, ProblemWithoutMovesEndsAtOnce) {
  ProblemHandle p = make_problem(MoveKind::Swap, Evaluation::tsp({{2}}));
  EXPECT_TRUE(
      rows_equal(rows_of(run(tabu(p, TF::always_true(), true, 7))), {{2, 2, 0}, {2, 2, 0}}));
  EXPECT_TRUE(rows_equal(rows_of(run(tabu(p, TF::always_true(), true, 7), false)), {{2, 2, 0}}));
}

TEST(TabuSearchTest, OversizedListFailsBeforeAnyRowAndBreaksBothHandles) {
  ProblemHandle p = make_problem(MoveKind::Swap, five_cities());
  // Building the search with this size succeeds; the failure comes when it runs, even though the
  // criterion allows no iterations.
  LocalSearchHandle s = tabu(p, TF::max_iterations(0), true, TabuList::kMaxSize + 1);
  EXPECT_THROW(run(s), InternalFailure);
  EXPECT_TRUE(s.broken());
  EXPECT_TRUE(p.broken());
}

// The two routes fail at different points. set_problem rejects the new problem and breaks it along
// with the search, leaving the earlier problem whole; the constructor accepts such a problem, and
// the run then fails when it asks for the list of moves.
TEST(TabuSearchTest, MultiNeighborIsRefusedBySetProblemAndFailsInARun) {
  const MoveType m = multi({simple(MoveKind::Swap)});
  {
    ProblemHandle held = make_problem(MoveKind::Swap, five_cities());
    ProblemHandle multi_problem = make_problem(m, five_cities());
    LocalSearchHandle s = tabu(held, TF::always_true(), true, 7);
    try {
      s.with_lock([&](LocalSearch& x) { x.set_problem(multi_problem); });
      FAIL() << "set_problem accepted a MultiNeighbor";
    } catch (const InternalFailure& f) {
      EXPECT_STREQ(f.what(), "Can't use multiNeighbor in Tabu Search");
    }
    EXPECT_TRUE(s.broken());
    EXPECT_TRUE(multi_problem.broken());
    EXPECT_FALSE(held.broken());
  }
  {
    ProblemHandle p = make_problem(m, five_cities());
    LocalSearchHandle s = tabu(p, TF::always_true(), true, 7);
    try {
      run(s);
      FAIL() << "the run listed moves of a MultiNeighbor";
    } catch (const InternalFailure& f) {
      EXPECT_STREQ(f.what(), "MultiNeighbor doesn't support get_all_mov");
    }
    EXPECT_TRUE(s.broken());
    EXPECT_TRUE(p.broken());
  }
}

// Size 0 behaves as size 1, so pushing 1 and then 2 leaves 2. Five pushes into a list of three
// leave 3, 4 and 5.
TEST(TabuListTest, KeepsTheLastEntriesAndAtLeastOne) {
  TabuList zero(0);
  zero.push(1);
  zero.push(2);
  EXPECT_FALSE(zero.contains(1));
  EXPECT_TRUE(zero.contains(2));
  TabuList three(3);
  for (std::uint64_t h = 1; h <= 5; ++h) three.push(h);
  EXPECT_FALSE(three.contains(2));
  for (std::uint64_t h = 3; h <= 5; ++h) EXPECT_TRUE(three.contains(h));
  EXPECT_EQ(three.size(), 3u);
  EXPECT_THROW(TabuList(TabuList::kMaxSize + 1), InternalFailure);
}

}  // namespace
}  // namespace vornik
