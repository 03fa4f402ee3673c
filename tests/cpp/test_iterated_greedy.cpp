/*
 * Checks that an iterated greedy search survives a round trip through its saved bytes, that
 * altered option values are refused on loading, and that extreme problem and destruction sizes
 * still run properly. The loading test patches fields at fixed distances from the end of the
 * record, then recomputes the checksum before reading it back. A change to the record's tail
 * therefore has to be matched in the offsets here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "local_search/iterated_greedy/iterated_greedy.h"
#include "local_search/run_control.h"
#include "serial/crc32.h"
#include "serial/saved.h"
#include "test_searches_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using TF = TerminationFunction;

LocalSearchHandle greedy(const ProblemHandle& p, const TF& t, IteratedGreedyOptions o = {}) {
  return make_search(std::make_unique<IteratedGreedy>(p, t, true, std::uint64_t{4}, o));
}

RunLog run(const LocalSearchHandle& s) {
  RunControl control;
  return s.with_lock([&](LocalSearch& search) { return search.run(true, control); });
}

// The record ends with the destruction (u32), the temperature (f64), the
// descent flag, the generator (four u32 and its origin) and the checksum.
constexpr std::size_t kTemperatureFromEnd = 4 + 1 + 16 + 1 + 8;
// The destruction is the u32 just before the temperature: 30 + 4 = 34 bytes from the end.
constexpr std::size_t kDestructionFromEnd = kTemperatureFromEnd + 4;

// Recomputes the checksum over all but the last four bytes and stores it there, low byte first:
// 0x11223344 becomes 44 33 22 11. The input must hold at least four bytes.
std::string resealed(std::string bytes) {
  const std::uint32_t sum = serial::crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
  for (int k = 0; k < 4; ++k) bytes[bytes.size() - 4 + k] = static_cast<char>(sum >> (8 * k));
  return bytes;
}

TEST(IteratedGreedy, SavedOptionsAreReadBackAndCheckedAsANewSearchsAre) {
  std::mt19937_64 rng(3);
  ProblemHandle p = make_problem(MoveKind::Swap, random_tour(rng, 12, false, 0.0, 30));
  IteratedGreedyOptions options;
  options.destruction = 3;
  options.temperature = 2.5;
  options.local_search = false;
  LocalSearchHandle original = greedy(p, TF::max_iterations(30), options);
  const std::string bytes = serial::to_bytes(original);
  double saved_temperature = 0.0;
  std::memcpy(&saved_temperature, bytes.data() + bytes.size() - kTemperatureFromEnd, 8);
  ASSERT_EQ(saved_temperature, 2.5);  // the layout the cases below alter
  LocalSearchHandle back = serial::search_from_bytes(bytes);
  EXPECT_EQ(serial::to_bytes(back), bytes);
  EXPECT_TRUE(rows_equal(rows_of(run(back)), rows_of(run(original))));

  // NaN needs its own case because it compares false with everything, so a plain "less than 0"
  // test would let it through.
  for (const double bad : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
    std::string altered = bytes;
    std::memcpy(altered.data() + altered.size() - kTemperatureFromEnd, &bad, 8);
    try {
      serial::search_from_bytes(resealed(altered));
      ADD_FAILURE() << "accepted temperature " << bad;
    } catch (const Rejection& e) {
      // Matching the message shows that the temperature was refused, not some other part of the
      // record.
      EXPECT_NE(std::string(e.what()).find("temperature must be at least 0"), std::string::npos)
          << e.what();
    }
  }
  std::string altered = bytes;
  // Zeroes all four bytes of the destruction, a count that loading must refuse; the temperature
  // stays at its valid 2.5.
  std::fill_n(altered.data() + altered.size() - kDestructionFromEnd, 4, '\0');
  EXPECT_THROW(serial::search_from_bytes(resealed(altered)), Rejection);
}

// A problem the search cannot move (one element) gives the start and final
// rows only, and a destruction larger than the problem takes out all but one
// element.
TEST(IteratedGreedy, TinyProblemsAndOversizedDestructions) {
  ProblemHandle one = make_problem(MoveKind::Swap, Evaluation::tsp({{0.0}}));
  EXPECT_EQ(rows_of(run(greedy(one, TF::max_iterations(5)))).size(), 2u);
  std::mt19937_64 rng(8);
  ProblemHandle p = make_problem(MoveKind::Swap, random_tour(rng, 6, false, 0.0, 50));
  IteratedGreedyOptions options;
  options.destruction = 1000;
  const RunLog log = run(greedy(p, TF::max_iterations(50), options));
  EXPECT_EQ(log.back().best_value, eval_of(p));
  // Sorted, the state must read 0 to 5: taking elements out and putting them back may neither lose
  // nor repeat one.
  p.with_lock([](Problem& q) {
    State sorted = q.state();
    std::sort(sorted.begin(), sorted.end());
    for (std::uint32_t k = 0; k < sorted.size(); ++k) EXPECT_EQ(sorted[k], k);
  });
}

}  // namespace
}  // namespace vornik
