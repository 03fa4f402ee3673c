// The acceptance generator is xoshiro256++: its words must match the
// generator's published reference sequence, or seeded annealing runs would
// stop repeating across versions.
#include <gtest/gtest.h>

#include <cstdint>

#include "local_search/simulated_annealing/acceptance_generator.h"

namespace vornik {
namespace {

TEST(AcceptanceGeneratorTest, WordsFollowTheReferenceSequence) {
  // The first ten outputs from the state {1, 2, 3, 4}, as published with the
  // reference implementation's test vectors.
  const std::uint64_t seed[4] = {1, 2, 3, 4};
  const std::uint64_t want[] = {41943041ULL,
                                58720359ULL,
                                3588806011781223ULL,
                                3591011842654386ULL,
                                9228616714210784205ULL,
                                9973669472204895162ULL,
                                14011001112246962877ULL,
                                12406186145184390807ULL,
                                15849039046786891736ULL,
                                10450023813501588000ULL};
  AcceptanceGenerator g(seed);
  for (const std::uint64_t w : want) EXPECT_EQ(g.next(), w);
}

}  // namespace
}  // namespace vornik
