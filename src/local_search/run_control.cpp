/*
 * Paces a run's calls to its observer by counting ticks between clock reads. The countdown starts
 * at a value no run reaches, so ticks stay silent until begin_run sets it to 1. From then on
 * poll_due retunes the stride, reloads the countdown, makes a due check and tells whether report
 * should send a progress row.
 */
#include "local_search/run_control.h"

#include <algorithm>

#include "local_search/run_frame.h"

namespace vornik {
namespace {

using Clock = RunControl::Clock;

// The clock is read about once per window: often enough that a due call is
// at most a window late, seldom enough that reading it never shows.
constexpr Clock::duration kShortestPoll = std::chrono::microseconds(250);
constexpr Clock::duration kLongestPoll = std::chrono::milliseconds(2);
constexpr std::uint64_t kLongestStride = std::uint64_t{1} << 30;

// A zero interval becomes a deadline the clock never reaches, which switches that call off.
Clock::time_point after(Clock::time_point now, Clock::duration interval) {
  return interval == Clock::duration::zero() ? Clock::time_point::max() : now + interval;
}

}  // namespace

RunControl::RunControl(RunObserver& observer, const Timing& timing)
    : observer_(&observer), timing_(timing) {
  const Clock::time_point now = Clock::now();
  last_poll_ = now;
  next_check_ = after(now, timing_.first_check);
  next_progress_ = after(now, timing_.progress_every);
}

void RunControl::begin_run() {
  if (observer_ == nullptr) return;
  const Clock::time_point now = Clock::now();
  stride_ = 1;
  countdown_ = 1;
  last_poll_ = now;
  // Progress is reported over each run's own time.
  next_progress_ = after(now, timing_.progress_every);
  check_if_due(now);
}

void RunControl::check_if_due(Clock::time_point now) {
  if (now < next_check_) return;
  // Moved on before the call, so the deadline is already set if check throws; counting from now
  // keeps a late check from causing a burst.
  next_check_ = after(now, timing_.check_every);
  observer_->check();
}

void RunControl::poll(const RunClock& clock, double best, double current, std::uint64_t iteration) {
  if (poll_due()) report(clock, best, current, iteration);
}

bool RunControl::poll_due() {
  if (observer_ == nullptr) {
    countdown_ = kNever;
    return false;
  }
  const Clock::time_point now = Clock::now();
  const Clock::duration since = now - last_poll_;
  last_poll_ = now;
  // With iterations of 1 us the stride doubles up to 256, where 256 us lies inside the window and
  // the stride settles.
  if (since < kShortestPoll)
    stride_ = std::min(stride_ * 2, kLongestStride);
  else if (since > kLongestPoll)
    stride_ = std::max<std::uint64_t>(stride_ / 2, 1);
  countdown_ = stride_;

  check_if_due(now);
  return now >= next_progress_;
}

void RunControl::report(const RunClock& clock, double best, double current,
                        std::uint64_t iteration) {
  // Reuses the time poll_due just read.
  next_progress_ = after(last_poll_, timing_.progress_every);
  observer_->progress({clock.elapsed_ns(last_poll_), best, current, iteration});
}

}  // namespace vornik
