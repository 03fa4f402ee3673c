// The run log's size limit and the run clock.
#include <gtest/gtest.h>

#include "common/failure.h"
#include "local_search/run_frame.h"

namespace vornik {
namespace {

TEST(RunFrame, LogStopsGrowingAtItsLimit) {
  RunLog rows;
  for (int k = 0; k < 3; ++k) add_row(rows, {0, 1.0, 2.0, std::uint64_t(k)}, 3);
  EXPECT_THROW(add_row(rows, {0, 1.0, 2.0, 3}, 3), InternalFailure);
  EXPECT_EQ(rows.size(), 3u);
  // The default limit keeps a log inside 2^31 bytes.
  EXPECT_LE(kMaxRunLogRows * sizeof(RunLogEntry), 2147483647u);
  EXPECT_GT((kMaxRunLogRows + 1) * sizeof(RunLogEntry), 2147483647u);
}

TEST(RunFrame, ClockNeverRunsBackwards) {
  const RunClock clock;
  unsigned __int128 last = 0;
  for (int k = 0; k < 1000; ++k) {
    const unsigned __int128 now = clock.elapsed_ns();
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace vornik
