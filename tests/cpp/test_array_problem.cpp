// ArrayProblem: its twelve operations, the state fingerprint, and the
// neighbourhood scans against a plain loop over get_all_mov and delta_eval.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "common/failure.h"
#include "problem/array_problem.h"
#include "problem/permutation.h"
#include "problem/siphash.h"

namespace vornik {
namespace {

// Checks ArrayProblem on instances small enough to work out by hand, then on generated ones. Move
// types are built here without a size and the problem gives them its own, so a test that draws
// from a bare one must size it first. The operation tests follow the current state, the best state
// and the random draws apart from each other, since a call may change one and must leave the
// others alone. For the scans, scan_instances makes evaluations with many ties and some NaN,
// naive_scan replays a rule with picks, and expect_same compares the two results.
MoveType seeded(MoveKind kind, std::uint64_t seed = 3) {
  return MoveType::simple(kind, Xoshiro128pp::from_seed(seed));
}

// The identity permutation, which a problem starts from and reset goes back to.
State iota_state(std::uint32_t n) {
  State s(n);
  for (std::uint32_t k = 0; k < n; ++k) s[k] = k;
  return s;
}

// Stricter than == in one way and looser in another: 0.0 and -0.0 differ, while two NaNs agree
// whatever their payload bits.
bool same_bits(double x, double y) {
  return (std::isnan(x) && std::isnan(y)) ||
         std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// Symmetric, so a tour costs the same in both directions. The identity tour is 3 + 4 + 5 + 6 + 7 =
// 25, the last term being the closing edge 4-0.
const Matrix kTsp5{
    {0, 3, 4, 2, 7}, {3, 0, 4, 6, 3}, {4, 4, 0, 5, 8}, {2, 6, 5, 0, 6}, {7, 3, 8, 6, 0}};

// ---- the twelve operations ----------------------------------------------------

TEST(ArrayProblemOps, StartsAtIdentityWithSizedMoveType) {
  ArrayProblem p(seeded(MoveKind::Swap), Evaluation::tsp(kTsp5));
  EXPECT_EQ(p.size(), 5u);
  EXPECT_EQ(p.state(), iota_state(5));
  EXPECT_EQ(p.best_state(), iota_state(5));
  EXPECT_EQ(p.get_move_type().size(), 5u);
  // Swap lists each unordered pair of positions once: 5 * 4 / 2 = 10.
  EXPECT_EQ(p.get_all_mov().size(), 10u);
  EXPECT_EQ(p.eval(), 25.0);
}

TEST(ArrayProblemOps, ResetAndSetBest) {
  ArrayProblem p(seeded(MoveKind::Swap), Evaluation::tsp(kTsp5));
  // Same kind and seed as the problem's move type, so the two stay in step as long as both draw
  // equally often. No problem owns this one, hence the explicit set_size.
  MoveType twin = seeded(MoveKind::Swap);
  twin.set_size(5);
  p.do_mov(p.get_mov());
  // Drops one draw to match the get_mov made for the problem just above; without it the comparison
  // at the end would be off by one.
  twin.get_mov();
  p.set_best();
  const State best = p.best_state();
  EXPECT_NE(best, iota_state(5));
  p.do_mov({0, 1});
  EXPECT_EQ(p.best_state(), best);  // only set_best writes it
  p.reset();
  EXPECT_EQ(p.state(), iota_state(5));
  EXPECT_EQ(p.best_state(), iota_state(5));
  EXPECT_EQ(p.eval(), 25.0);
  // reset does not reseed: the draws continue where they were.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(p.get_mov(), twin.get_mov());
}

TEST(ArrayProblemOps, SetStateTakesAPermutationAsStateAndBest) {
  ArrayProblem p(seeded(MoveKind::Swap), Evaluation::tsp(kTsp5));
  p.set_state({4, 2, 0, 3, 1});
  EXPECT_EQ(p.state(), (State{4, 2, 0, 3, 1}));
  EXPECT_EQ(p.best_state(), (State{4, 2, 0, 3, 1}));
  // Edges 4-2, 2-0, 0-3, 3-1 and the closing 1-4, 23 in all.
  EXPECT_EQ(p.eval(), 8.0 + 4.0 + 2.0 + 6.0 + 3.0);
  p.reset();  // the identity stays the start reset returns to
  EXPECT_EQ(p.state(), iota_state(5));
}

TEST(ArrayProblemOps, SetStateRefusesNonPermutationsAndChangesNothing) {
  struct Case {
    State state;
    const char* message;
  };
  // The last two cases hold two faults each, and the message must name the one met first. In the
  // third, positions 2 and 4 are both out of range and 2 is reported. In the fourth, 3 and 0 both
  // repeat, but the second 3 comes before the second 0.
  const Case cases[] = {
      {{0, 1, 2, 3}, "state has 4 entries but the problem has size 5"},
      {{0, 1, 2, 3, 4, 5}, "state has 6 entries but the problem has size 5"},
      {{0, 1, 5, 3, 9}, "state[2] = 5 is out of range 0..4"},
      {{0, 3, 2, 3, 0}, "value 3 appears twice in state, at positions 1 and 3"},
  };
  ArrayProblem p(seeded(MoveKind::Swap), Evaluation::tsp(kTsp5));
  // Leaves best at 4 1 2 3 0 and state at 4 2 1 3 0. They differ from each other and from the
  // identity, so a refused call that wrote or reset either one would show.
  p.do_mov({0, 4});
  p.set_best();
  p.do_mov({1, 2});
  const State state = p.state(), best = p.best_state();
  for (const Case& c : cases) {
    try {
      p.set_state(c.state);
      // Not FAIL, which would return from the test: the remaining cases and the state checks below
      // still run.
      ADD_FAILURE() << c.message;
    } catch (const Rejection& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(p.state(), state);
    EXPECT_EQ(p.best_state(), best);
  }
}

TEST(ArrayProblemOps, PermutationOfSignedValues) {
  const std::int64_t good[] = {2, 0, 1};
  EXPECT_EQ(permutation_of(good, 3), (State{2, 0, 1}));
  // Both -1 and 7 are out of range. The first is reported, and with its sign, so the value must
  // not pass through an unsigned type before it is printed.
  const std::int64_t negative[] = {0, -1, 7};
  // EXPECT_THROW looks only at the type of the exception, so the inner catch compares the text and
  // rethrows for the outer check.
  EXPECT_THROW(
      {
        try {
          permutation_of(negative, 3);
        } catch (const Rejection& e) {
          EXPECT_STREQ(e.what(), "state[1] = -1 is out of range 0..2");
          throw;
        }
      },
      Rejection);
  EXPECT_EQ(permutation_of({}, 0), State{});
}

TEST(ArrayProblemOps, DoMovWithAnotherMoveType) {
  ArrayProblem p(seeded(MoveKind::Swap), Evaluation::empty_bins({1, 1, 1, 1, 1, 1}, 3));
  const MoveType rev = seeded(MoveKind::Reverse);
  // The move type passed in serves this call only: positions 1 to 4 are reversed. The next do_mov
  // falls back to the problem's own swap and exchanges just the values 4 and 1.
  p.do_mov({1, 4}, &rev);
  EXPECT_EQ(p.state(), (State{0, 4, 3, 2, 1, 5}));
  p.do_mov({1, 4});
  EXPECT_EQ(p.state(), (State{0, 1, 3, 2, 4, 5}));
}

TEST(ArrayProblemOps, SetMoveTypeSizesIt) {
  ArrayProblem p(seeded(MoveKind::Swap), Evaluation::empty_space(std::vector<double>(10, 1), 4));
  p.set_move_type(seeded(MoveKind::Tsp));
  EXPECT_EQ(p.get_move_type().kind(), MoveKind::Tsp);
  // Fewer than the 45 pairs a swap would list for ten positions, so the count shows that both the
  // new kind and the size arrived.
  EXPECT_EQ(p.get_all_mov().size(), 36u);
  p.set_move_type(
      MoveType::multi_neighbor({seeded(MoveKind::Swap), seeded(MoveKind::Reverse)}, {}));
  // The members were built without a size; setting the outer move type must size them too.
  for (const MoveType& member : p.get_move_type().members()) EXPECT_EQ(member.size(), 10u);
}

TEST(ArrayProblemOps, SetEvalType) {
  ArrayProblem p(seeded(MoveKind::Swap), Evaluation::tsp(kTsp5));
  p.do_mov({1, 3});
  const State before = p.state();
  p.set_eval_type(Evaluation::empty_bins({4, 4, 4, 4, 4}, 10));
  EXPECT_EQ(p.state(), before);
  // Weights of 4 in bins of 10 go in two at a time. The third and the fifth item each close a bin,
  // and the bin still open at the end is not counted.
  EXPECT_EQ(p.eval(), 2.0);
  try {
    p.set_eval_type(Evaluation::empty_bins({1, 2, 3, 4}, 10));
    FAIL() << "accepted an evaluation of another size";
  } catch (const Rejection& e) {
    EXPECT_EQ(std::string(e.what()), "evaluation has size 4 but the problem has size 5");
  }
  // The refused evaluation must leave the earlier one in force, along with the state.
  EXPECT_EQ(p.evaluation().kind(), EvalKind::EmptyBins);
  EXPECT_EQ(p.eval(), 2.0);
  EXPECT_EQ(p.state(), before);
}

TEST(ArrayProblemOps, SameMoveTypeObjectSameDrawsAndReseeding) {
  // The seed is unknown here, so the test rests only on both problems starting from the same
  // object.
  const MoveType m = MoveType::simple(MoveKind::Reverse, Xoshiro128pp::from_entropy());
  ArrayProblem a(m, Evaluation::tsp(kTsp5));
  ArrayProblem b(m, Evaluation::tsp(kTsp5));
  // The draws alternate between a and b, so they agree only if each problem advances a generator
  // of its own.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(a.get_mov(), b.get_mov());
  // Puts a one draw ahead of b, so that the equal draws below must come from set_seed.
  a.get_mov();
  a.set_seed(99);
  b.set_seed(99);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(a.get_mov(), b.get_mov());
  EXPECT_EQ(a.state(), iota_state(5));
}

TEST(ArrayProblemOps, MultiNeighborCannotDrawListOrApply) {
  ArrayProblem p(MoveType::multi_neighbor({seeded(MoveKind::Swap)}, {}), Evaluation::tsp(kTsp5));
  EXPECT_THROW(p.get_mov(), InternalFailure);
  EXPECT_THROW(p.get_all_mov(), InternalFailure);
  EXPECT_THROW(p.do_mov({0, 1}), InternalFailure);
  // A member given explicitly works.
  const MoveType member = p.get_move_type().members()[0];
  p.do_mov({0, 1}, &member);
  EXPECT_EQ(p.state(), (State{1, 0, 2, 3, 4}));
}

// ---- fingerprint ----------------------------------------------------------------

// Digests of SipHash-1-3 with zero keys, computed independently (CPython's
// bytes hash with PYTHONHASHSEED=0).
TEST(StateFingerprint, KnownDigests) {
  const unsigned char zeros[4] = {};
  // Four zero bytes are also the message of an empty state, its length 0 as one 32-bit word, which
  // is why the empty problem below has the same digest.
  EXPECT_EQ(siphash13(zeros, 4), 0xcc2247b79ac48af0ULL);
  // Fifteen bytes make one full 8-byte block and a 7-byte tail, the longest tail there can be.
  unsigned char counting[15];
  for (int k = 0; k < 15; ++k) counting[k] = static_cast<unsigned char>(k);
  EXPECT_EQ(siphash13(counting, 15), 0xf30eb725bb91c9eaULL);

  ArrayProblem empty(seeded(MoveKind::Swap), Evaluation::qap({}, {}));
  EXPECT_EQ(empty.hash(), 0xcc2247b79ac48af0ULL);
  empty.reset();
  EXPECT_TRUE(empty.state().empty());
  EXPECT_EQ(empty.hash(), 0xcc2247b79ac48af0ULL);

  // Length 3, then 0, 1, 2 as little-endian words.
  ArrayProblem three(seeded(MoveKind::Swap), Evaluation::empty_bins({1, 1, 1}, 1));
  EXPECT_EQ(three.hash(), 0x2102cc66dc65c6daULL);
  ArrayProblem two(seeded(MoveKind::Swap), Evaluation::empty_bins({1, 1}, 1));
  two.do_mov({0, 1});
  EXPECT_EQ(two.hash(), 0x03b2a0d31d656b19ULL);
}

TEST(StateFingerprint, WordsMatchBytes) {
  std::mt19937 rng(1);
  // The message has count + 1 words, 1 to 9 in all, so it ends both on an 8-byte block boundary
  // and halfway through a block.
  for (std::uint32_t count = 0; count < 9; ++count) {
    std::vector<std::uint32_t> msg(count + 1);
    for (auto& w : msg) w = rng();
    EXPECT_EQ(siphash13_words(msg[0], msg.data() + 1, count),
              siphash13(msg.data(), 4 * msg.size()));
  }
}

TEST(StateFingerprint, EqualStatesEqualHashesAndHashAfter) {
  ArrayProblem a(seeded(MoveKind::Reverse), Evaluation::tsp(kTsp5));
  ArrayProblem b(seeded(MoveKind::Swap), Evaluation::tsp(kTsp5));
  const std::uint64_t start = a.hash();
  EXPECT_EQ(start, b.hash());
  // hash_after gives the fingerprint the state would have after the move; the state itself must
  // read the same afterwards.
  const std::uint64_t after = a.hash_after({1, 4});
  EXPECT_EQ(a.state(), iota_state(5));
  EXPECT_NE(after, start);
  a.do_mov({1, 4});  // 0 4 3 2 1
  EXPECT_EQ(a.hash(), after);
  b.do_mov({1, 4});  // 0 4 2 3 1
  EXPECT_NE(a.hash(), b.hash());
  // Brings b to 0 4 3 2 1, which a reached with a single reversal. The fingerprint depends on the
  // state and not on the moves that led there.
  b.do_mov({2, 3});
  EXPECT_EQ(a.state(), b.state());
  EXPECT_EQ(a.hash(), b.hash());

  ArrayProblem multi(MoveType::multi_neighbor({seeded(MoveKind::Swap)}, {}),
                     Evaluation::tsp(kTsp5));
  EXPECT_THROW(multi.hash_after({0, 1}), InternalFailure);
}

// ---- scans ----------------------------------------------------------------------

bool picks(ScanRule rule, double d, double best) {
  switch (rule) {
    case ScanRule::LastMinOrEqual:
      // A NaN is taken, and after that only another NaN replaces it, because d <= NaN is false.
      // Deltas 2, NaN, 1 end on the NaN.
      return d <= best || std::isnan(d);
    case ScanRule::LastMaxOrEqual:
      return d >= best || std::isnan(d);
    case ScanRule::FirstStrictMin:
      // A tie keeps the earlier move, and a NaN is not picked, since comparing with it is false.
      return d < best;
    case ScanRule::LastNotLess:
      // Not the same as d >= best once a NaN appears: nothing is less than NaN, so after one has
      // been picked each later move is picked too. Deltas 2, NaN, 1 from 0 end on the 1.
      return !(d < best);
  }
  return false;
}

// The same t goes to the listing and to delta_eval, so moves are priced by the kind that listed
// them; null means the problem's own move type for both.
ScanResult naive_scan(ArrayProblem& p, ScanRule rule, double initial, const MoveType* t) {
  ScanResult r;
  r.delta = initial;
  const std::vector<Move> moves = t ? t->get_all_mov() : p.get_all_mov();
  for (const Move& m : moves) {
    const double d = p.delta_eval(m, t);
    if (picks(rule, d, r.delta)) r = ScanResult{m, d, true};
  }
  return r;
}

// Small integer entries give many tied deltas; NaN entries give NaN deltas.
Matrix tied_matrix(std::size_t n, std::mt19937_64& rng, bool symmetric, bool with_nan) {
  std::uniform_int_distribution<int> u(0, 3);
  Matrix m(n, std::vector<double>(n));
  // Rows fill from the top, so the mirrored entry m[q][p] with q < p already has its value when it
  // is copied.
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q < n; ++q) m[p][q] = (symmetric && q < p) ? m[q][p] : u(rng);
  if (with_nan) {
    // The place depends on n: [1][0] for 2, the diagonal entry [1][1] for 3, [1][4] for 6.
    m[1][n - 2] = std::nan("");
    if (symmetric) m[n - 2][1] = m[1][n - 2];
  }
  return m;
}

std::vector<Evaluation> scan_instances(std::size_t n, std::mt19937_64& rng) {
  std::vector<Evaluation> out;
  std::vector<double> w(n);
  std::uniform_int_distribution<int> u(1, 3);
  for (double& x : w) x = u(rng);
  std::vector<double> w_nan = w;
  w_nan[n / 2] = std::nan("");
  for (const auto& weights : {w, w_nan}) {
    out.push_back(Evaluation::empty_bins(weights, 4));
    out.push_back(Evaluation::empty_space(weights, 4));
    out.push_back(Evaluation::empty_space_exp(weights, 4));
  }
  for (bool sym : {true, false})
    for (bool nan : {false, true}) {
      out.push_back(Evaluation::tsp(tied_matrix(n, rng, sym, nan)));
      out.push_back(
          Evaluation::qap(tied_matrix(n, rng, sym, nan), tied_matrix(n, rng, sym, false)));
      out.push_back(
          Evaluation::qap(tied_matrix(n, rng, true, false), tied_matrix(n, rng, sym, nan)));
    }
  // Rows longer than the state: the checked path.
  Matrix loose = tied_matrix(n, rng, false, true);
  for (auto& row : loose) row.push_back(1);
  out.push_back(Evaluation::tsp(loose));
  return out;
}

void expect_same(const ScanResult& got, const ScanResult& want, const std::string& where) {
  EXPECT_EQ(got.move, want.move) << where;
  EXPECT_TRUE(same_bits(got.delta, want.delta)) << where << " " << got.delta << " " << want.delta;
  EXPECT_EQ(got.found, want.found) << where;
}

TEST(ArrayProblemScan, MatchesPlainLoopForEveryRule) {
  // Used with both signs as the starting value: big lets any finite delta pass a minimum rule,
  // -big does so for a maximum rule, and 0.0 makes the sign of the delta matter.
  const double big = std::numeric_limits<double>::max();
  std::mt19937_64 rng(77);
  for (std::size_t n : {2u, 3u, 6u, 9u}) {
    int instance = 0;
    for (const Evaluation& e : scan_instances(n, rng)) {
      ++instance;
      for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse, MoveKind::Tsp}) {
        ArrayProblem p(seeded(kind), e);
        // Up to three random moves take the state off the identity. With two cities the Tsp kind
        // has no moves at all, so the count is tested before drawing.
        for (int k = 0; k < 3 && p.get_move_type().move_count() > 0; ++k) p.do_mov(p.get_mov());
        const State before = p.state();
        for (ScanRule rule : {ScanRule::LastMinOrEqual, ScanRule::LastMaxOrEqual,
                              ScanRule::FirstStrictMin, ScanRule::LastNotLess}) {
          for (double initial : {big, -big, 0.0}) {
            const std::string where =
                "n " + std::to_string(n) + " instance " + std::to_string(instance) + " kind " +
                std::to_string(int(kind)) + " rule " + std::to_string(int(rule)) + " initial " +
                std::to_string(initial);
            expect_same(p.scan(rule, initial), naive_scan(p, rule, initial, nullptr), where);
            // A changed state would spoil each comparison that follows, so this stops the test.
            ASSERT_EQ(p.state(), before);
          }
        }
        std::vector<double> all;
        // One delta per move, in the order of get_all_mov; the loop below pairs them by index.
        p.delta_all(all);
        const std::vector<Move> moves = p.get_all_mov();
        ASSERT_EQ(all.size(), moves.size());
        for (std::size_t k = 0; k < moves.size(); ++k)
          EXPECT_TRUE(same_bits(all[k], p.delta_eval(moves[k])));
      }
    }
  }
}

TEST(ArrayProblemScan, MemberOfOwnMultiNeighbor) {
  std::mt19937_64 rng(5);
  const Evaluation e = Evaluation::tsp(tied_matrix(7, rng, false, false));
  ArrayProblem p(
      MoveType::multi_neighbor({seeded(MoveKind::Swap), seeded(MoveKind::Reverse)}, {0.5, 0.5}), e);
  // A copy of the swap member, already sized by the problem, used to move the state to 3 5 2 0 4 1
  // 6 before scanning.
  const MoveType swap = p.get_move_type().members()[0];
  p.do_mov({1, 5}, &swap);
  p.do_mov({0, 3}, &swap);
  for (const MoveType& member : p.get_move_type().members())
    for (ScanRule rule : {ScanRule::LastMinOrEqual, ScanRule::LastMaxOrEqual,
                          ScanRule::FirstStrictMin, ScanRule::LastNotLess})
      expect_same(p.scan(rule, 1e9, &member), naive_scan(p, rule, 1e9, &member), "member");
  try {
    // Without a member the scan falls to the MultiNeighbor itself, which cannot list moves.
    p.scan(ScanRule::FirstStrictMin, 0.0);
    FAIL() << "scanned a MultiNeighbor";
  } catch (const InternalFailure& f) {
    EXPECT_EQ(std::string(f.what()), "MultiNeighbor doesn't support get_all_mov");
  }
  std::vector<double> out;
  EXPECT_THROW(p.delta_all(out), InternalFailure);
}

TEST(ArrayProblemScan, EmptyNeighbourhood) {
  ArrayProblem p(seeded(MoveKind::Tsp), Evaluation::tsp({{0, 1}, {1, 0}}));
  // With nothing to pick, the starting value 5.0 comes back as the delta, with found false and the
  // move at 0, 0.
  const ScanResult r = p.scan(ScanRule::LastMinOrEqual, 5.0);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.delta, 5.0);
  EXPECT_EQ(r.move, (Move{0, 0}));
  // Starts with one stale entry, to show that delta_all empties the vector and does not append to
  // it.
  std::vector<double> out{1.0};
  p.delta_all(out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vornik
