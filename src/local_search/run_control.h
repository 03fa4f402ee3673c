// How a run hears from its caller while it computes. Every search ticks its
// RunControl once per iteration; the tick is a countdown, and only when it
// runs out does the control read the clock, so an iteration costs one
// decrement. The countdown's length adapts so that the clock is read about
// every millisecond whatever an iteration costs; when a check or a progress
// report is due, the control calls its observer, which may stop the run by
// throwing (Cancellation for a signal, or whatever a callback raised).
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

#include "local_search/local_search.h"

namespace vornik {

class RunClock;

// The caller's side. Both calls happen between iterations, with the run's
// handles locked; either may throw to end the run, leaving the problem in the
// state reached (and its best state recorded).
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Due every `check_every` of run time (signals, say).
  virtual void check() = 0;
  // Due every `progress_every` of run time with the latest figures, and once
  // with the final row.
  virtual void progress(const RunLogEntry& latest) = 0;
};

class RunControl {
 public:
  using Clock = std::chrono::steady_clock;

  // When the observer is called; a zero interval switches that call off.
  struct Timing {
    Clock::duration first_check{};  // after the control is built
    Clock::duration check_every{};  // after the first check
    Clock::duration progress_every{};
  };

  // Nothing watches: ticks never read the clock.
  RunControl() = default;
  RunControl(RunObserver& observer, const Timing& timing);

  // At the start of each run (a benchmark reuses one control for all its
  // runs): restarts the countdown and makes a check that is due.
  void begin_run();

  // Once per iteration, with the figures a progress row would show.
  void tick(const RunClock& clock, double best, double current, std::uint64_t iteration) {
    if (--countdown_ != 0) [[likely]]
      return;
    poll(clock, best, current, iteration);
  }

  // As tick, for a run whose own current figure is not the exact one:
  // `current()` gives the exact figure (std::optional<double>) and is called
  // only when a progress report is due; when it has none at hand, the report
  // waits for a later tick.
  template <class Current>
  void tick_deferred(const RunClock& clock, double best, Current&& current,
                     std::uint64_t iteration) {
    if (--countdown_ != 0) [[likely]]
      return;
    if (!poll_due()) return;
    if (const auto value = current()) report(clock, best, *value, iteration);
  }

  // After the final row.
  void finish(const RunLogEntry& final_row) {
    if (observer_ != nullptr && timing_.progress_every != Clock::duration::zero())
      observer_->progress(final_row);
  }

 private:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  void poll(const RunClock& clock, double best, double current, std::uint64_t iteration);
  // Resets the countdown, makes a check that is due; true when a progress
  // report is due.
  bool poll_due();
  void report(const RunClock& clock, double best, double current, std::uint64_t iteration);
  void check_if_due(Clock::time_point now);

  std::uint64_t countdown_ = kNever;
  std::uint64_t stride_ = 1;
  RunObserver* observer_ = nullptr;
  Timing timing_;
  Clock::time_point last_poll_{};
  Clock::time_point next_check_{};
  Clock::time_point next_progress_{};
};

}  // namespace vornik
