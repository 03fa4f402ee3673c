// The move generator's reference values and the move types' orders.
#include <gtest/gtest.h>

#include <numeric>

#include "common/failure.h"
#include "problem/move.h"

namespace vornik {
namespace {

// A simple type has no usable size of its own, so set_size must come before the first draw. The
// same kind, seed and size then give the same sequence.
MoveType seeded(MoveKind kind, std::uint64_t seed, std::uint32_t size) {
  MoveType m = MoveType::simple(kind, Xoshiro128pp::from_seed(seed));
  m.set_size(size);
  return m;
}

// Takes the type by reference because get_mov advances its generator: a second call on the same
// object continues the sequence instead of repeating it.
std::vector<Move> draw(MoveType& m, int count) {
  std::vector<Move> out;
  for (int k = 0; k < count; ++k) out.push_back(m.get_mov());
  return out;
}

// Pins both the expansion of a seed into four words and the outputs that follow. The state is read
// first, since next() changes it.
TEST(Generator, SeedZeroStateAndOutputs) {
  Xoshiro128pp g = Xoshiro128pp::from_seed(0);
  EXPECT_EQ(g.state()[0], 0xF973F2ECu);
  EXPECT_EQ(g.state()[1], 0x45CDB581u);
  EXPECT_EQ(g.state()[2], 0x7346F087u);
  EXPECT_EQ(g.state()[3], 0xAD6CAD06u);
  EXPECT_EQ(g.next(), 0x69C3EC3Fu);
  EXPECT_EQ(g.next(), 0x5D67C278u);
  EXPECT_EQ(g.next(), 0x70DEE1A1u);
}

// An all-zero xoshiro state never changes and would yield zeros forever, so from_bytes has to
// replace it. Each 64-bit SplitMix output fills two words, low half first: E220A8397B1DCDAF gives
// 7B1DCDAF, then E220A839.
TEST(Generator, AllZeroBytesFallBackToSplitMix) {
  const unsigned char zero[16] = {};
  Xoshiro128pp g = Xoshiro128pp::from_bytes(zero);
  // SplitMix64 from 0: first two outputs E220A8397B1DCDAF and 6E789E6AA1B965F4.
  EXPECT_EQ(g.state()[0], 0x7B1DCDAFu);
  EXPECT_EQ(g.state()[1], 0xE220A839u);
  EXPECT_EQ(g.state()[2], 0xA1B965F4u);
  EXPECT_EQ(g.state()[3], 0x6E789E6Au);
}

// The bytes are 1 to 16, so word 0 is built from 01 02 03 04 and word 3 from 0D 0E 0F 10. The
// expected words hold whatever the byte order of the host.
TEST(Generator, BytesAreLittleEndianWords) {
  unsigned char bytes[16];
  for (int k = 0; k < 16; ++k) bytes[k] = static_cast<unsigned char>(k + 1);
  Xoshiro128pp g = Xoshiro128pp::from_bytes(bytes);
  EXPECT_EQ(g.state()[0], 0x04030201u);
  EXPECT_EQ(g.state()[3], 0x100F0E0Du);
}

// The bound is exclusive, so r = 1 leaves only 0. The last two bounds lie above 2^31, where signed
// 32-bit arithmetic would go wrong.
TEST(Generator, BelowStaysInRangeAndEntropyDiffers) {
  Xoshiro128pp g = Xoshiro128pp::from_seed(42);
  for (std::uint32_t r : {1u, 2u, 3u, 7u, 1000u, 0x80000001u, 0xFFFFFFFFu})
    for (int k = 0; k < 200; ++k) EXPECT_LT(g.below(r), r);
  EXPECT_NE(Xoshiro128pp::from_entropy().state(), Xoshiro128pp::from_entropy().state());
}

// Swap and Reverse must turn the same generator outputs into the same pairs; they differ only in
// how a pair is applied. Tsp leaves position 0 out and so has its own sequence, in which {2, 8}
// comes twice running: a draw may repeat the one before.
TEST(MoveTypeDraw, SeedZeroSequences) {
  const std::vector<Move> swap_expected{{4, 5}, {3, 5}, {1, 8}, {3, 8}, {1, 3}};
  for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse}) {
    MoveType m = seeded(kind, 0, 10);
    EXPECT_EQ(draw(m, 5), swap_expected);
  }
  MoveType tsp = seeded(MoveKind::Tsp, 0, 10);
  EXPECT_EQ(draw(tsp, 5), (std::vector<Move>{{4, 6}, {2, 8}, {2, 8}, {6, 9}, {3, 8}}));
}

// With position 0 left out, Tsp has one move at size 3 and none below it, while Swap needs two
// positions. Where no move exists, the draw has to throw rather than return an invalid pair.
TEST(MoveTypeDraw, SmallSizes) {
  MoveType tsp3 = seeded(MoveKind::Tsp, 5, 3);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(tsp3.get_mov(), (Move{1, 2}));
  for (std::uint32_t n : {0u, 1u, 2u}) {
    MoveType t = seeded(MoveKind::Tsp, 1, n);
    EXPECT_THROW(t.get_mov(), InternalFailure) << n;
  }
  for (std::uint32_t n : {0u, 1u}) {
    MoveType s = seeded(MoveKind::Swap, 1, n);
    EXPECT_THROW(s.get_mov(), InternalFailure) << n;
  }
  MoveType unsized = MoveType::simple(MoveKind::Reverse, Xoshiro128pp::from_seed(0));
  EXPECT_THROW(unsized.get_mov(), InternalFailure);
}

// With two positions, a first draw of 1 leaves no second position in [1, 2)
// apart from 1 itself; the only move (0, 1) comes back after one draw of j,
// as many outputs as when i = 0 and the first j succeeds.
TEST(MoveTypeDraw, SizeTwoAlwaysEndsWithTheOnlyMove) {
  for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse}) {
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
      MoveType m = seeded(kind, seed, 2);
      // The mirror repeats the expected draws on a generator of its own and discards their values.
      // below(1) can only return 0, but it stands for the draw of j, so the states stay comparable
      // after every move.
      Xoshiro128pp mirror = Xoshiro128pp::from_seed(seed);
      for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(m.get_mov(), (Move{0, 1}));
        mirror.below(2);
        mirror.below(1);
        EXPECT_EQ(m.generator().state(), mirror.state());
      }
    }
  }
}

// Size 7 has 21 ordered pairs, or 15 without position 0, so 500 draws give each kind ample chance
// to break the order or the range.
TEST(MoveTypeDraw, MovesAreOrderedAndInRange) {
  for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse, MoveKind::Tsp}) {
    MoveType m = seeded(kind, 9, 7);
    for (int k = 0; k < 500; ++k) {
      Move mv = m.get_mov();
      EXPECT_LT(mv.i, mv.j);
      EXPECT_LT(mv.j, 7u);
      if (kind == MoveKind::Tsp) {
        EXPECT_GE(mv.i, 1u);
      }
    }
  }
}

// Moves are listed by i, then by j. Swap and Reverse have n(n-1)/2 of them; Tsp has (n-1)(n-2)/2,
// as position 0 takes no part. Sizes too small for a move give an empty list, where get_mov would
// throw.
TEST(MoveTypeEnumerate, Orders) {
  const std::vector<Move> swap4{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  EXPECT_EQ(seeded(MoveKind::Swap, 0, 4).get_all_mov(), swap4);
  EXPECT_EQ(seeded(MoveKind::Reverse, 0, 4).get_all_mov(), swap4);
  EXPECT_EQ(seeded(MoveKind::Tsp, 0, 4).get_all_mov(), (std::vector<Move>{{1, 2}, {1, 3}, {2, 3}}));
  EXPECT_EQ(seeded(MoveKind::Tsp, 0, 3).get_all_mov(), (std::vector<Move>{{1, 2}}));
  EXPECT_TRUE(seeded(MoveKind::Tsp, 0, 2).get_all_mov().empty());
  EXPECT_TRUE(seeded(MoveKind::Swap, 0, 1).get_all_mov().empty());
  EXPECT_TRUE(seeded(MoveKind::Swap, 0, 0).get_all_mov().empty());
  EXPECT_EQ(seeded(MoveKind::Swap, 0, 50).move_count(), 50u * 49u / 2u);
  EXPECT_EQ(seeded(MoveKind::Tsp, 0, 50).get_all_mov().size(), 49u * 48u / 2u);
}

// Listing must use no random outputs; otherwise a call to get_all_mov between two draws would
// change a seeded run.
TEST(MoveTypeEnumerate, LeavesGeneratorAlone) {
  MoveType m = seeded(MoveKind::Swap, 3, 9);
  auto before = m.generator().state();
  (void)m.get_all_mov();
  EXPECT_EQ(m.generator().state(), before);
}

TEST(MoveTypeApply, ReverseSwapAndUndo) {
  State a{0, 1, 2, 3, 4, 5};
  MoveType rev = seeded(MoveKind::Reverse, 0, 6);
  // Both ends are included: positions 1 to 4 turn from 1 2 3 4 into 4 3 2 1. Applying the same
  // move again restores the order.
  rev.do_move(a, {1, 4});
  EXPECT_EQ(a, (State{0, 4, 3, 2, 1, 5}));
  // A range of one element is accepted and changes nothing.
  rev.do_move(a, {2, 2});
  EXPECT_EQ(a, (State{0, 4, 3, 2, 1, 5}));
  rev.do_move(a, {1, 4});
  EXPECT_EQ(a, (State{0, 1, 2, 3, 4, 5}));
  MoveType sw = seeded(MoveKind::Swap, 0, 6);
  sw.do_move(a, {0, 5});
  EXPECT_EQ(a, (State{5, 1, 2, 3, 4, 0}));
  sw.do_move(a, {0, 5});
  EXPECT_EQ(a, (State{0, 1, 2, 3, 4, 5}));
}

// With three positions, {1, 3} has only j past the end and {3, 4} has both. The comparison
// afterwards shows that the range is checked before anything is written.
TEST(MoveTypeApply, OutOfRangeLeavesStateUnchanged) {
  State a{0, 1, 2};
  for (MoveKind kind : {MoveKind::Swap, MoveKind::Tsp, MoveKind::Reverse}) {
    MoveType m = seeded(kind, 0, 3);
    EXPECT_THROW(m.do_move(a, {1, 3}), InternalFailure);
    EXPECT_THROW(m.do_move(a, {3, 4}), InternalFailure);
    EXPECT_EQ(a, (State{0, 1, 2}));
  }
  MoveType rev = seeded(MoveKind::Reverse, 0, 3);
  // A reversed range is refused even though both positions exist.
  EXPECT_THROW(rev.do_move(a, {2, 1}), InternalFailure);
}

TEST(MultiNeighborType, RefusesMovesAndPassesSeedAndSize) {
  MoveType multi = MoveType::multi_neighbor(
      {seeded(MoveKind::Swap, 1, 0), seeded(MoveKind::Reverse, 2, 0)}, {0.5, 0.5});
  State a{0, 1, 2};
  // The message is checked as well as the type, hence try and catch. FAIL() returns from the test
  // instead of throwing, so the handler cannot swallow it.
  try {
    multi.get_mov();
    FAIL();
  } catch (const InternalFailure& e) {
    EXPECT_STREQ(e.what(), "MultiNeighbor doesn't support get_move");
  }
  try {
    multi.get_all_mov();
    FAIL();
  } catch (const InternalFailure& e) {
    EXPECT_STREQ(e.what(), "MultiNeighbor doesn't support get_all_mov");
  }
  try {
    multi.do_move(a, {0, 1});
    FAIL();
  } catch (const InternalFailure& e) {
    EXPECT_STREQ(e.what(), "MultiNeighbor doesn't support do_move");
  }
  multi.set_size(8);
  multi.set_seed(77);
  // The members start with different seeds and size 0, so equal draws from these copies show that
  // set_seed and set_size reached both. Swap and Reverse are comparable here because they draw
  // alike.
  MoveType first = multi.members()[0], second = multi.members()[1];
  EXPECT_EQ(first.size(), 8u);
  EXPECT_EQ(second.size(), 8u);
  EXPECT_EQ(draw(first, 10), draw(second, 10));
}

// The copy is taken after one draw, so it must continue from the current state, not from the seed.
// It must also own its generator: with a shared one, the second list would start where the first
// ended.
TEST(MoveTypeCopy, CarriesGeneratorState) {
  MoveType m = seeded(MoveKind::Swap, 11, 12);
  m.get_mov();
  MoveType copy = m;
  EXPECT_EQ(draw(m, 20), draw(copy, 20));
}

}  // namespace
}  // namespace vornik
