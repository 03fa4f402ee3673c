// Pieces every search run shares: the run frame (clock, log and control) and
// the starting best delta.
#pragma once

#include <cfloat>
#include <chrono>
#include <cstdint>
#include <utility>

#include "common/failure.h"
#include "local_search/local_search.h"
#include "local_search/run_control.h"
#include "problem/problem.h"
#include "termination/termination_function.h"

namespace vornik {

// Elapsed time of one run, read only when a row is written.
class RunClock {
 public:
  using Clock = std::chrono::steady_clock;

  RunClock() : start_(Clock::now()) {}

  // Whole seconds times 1e9 plus the nanoseconds of the fraction, in 128 bits
  // so that no run length can overflow it.
  unsigned __int128 elapsed_ns() const { return elapsed_ns(Clock::now()); }
  unsigned __int128 elapsed_ns(Clock::time_point now) const {
    const auto elapsed = now - start_;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    return static_cast<unsigned __int128>(whole.count()) * 1000000000u +
           static_cast<unsigned __int128>(fraction.count());
  }

 private:
  Clock::time_point start_;
};

// A run log may not outgrow what a 32-bit address space can hold (2^31 - 1
// bytes): a run that would write more rows, such as annealing on a tiny
// problem under a huge iteration limit, fails instead of exhausting memory.
inline constexpr std::size_t kMaxRunLogRows = 2147483647u / sizeof(RunLogEntry);

inline void add_row(RunLog& rows, const RunLogEntry& row, std::size_t max_rows = kMaxRunLogRows) {
  if (rows.size() >= max_rows) throw InternalFailure("the run log would exceed 2147483647 bytes");
  rows.push_back(row);
}

// One run's clock, log and control. A search builds it where its clock
// starts, writes rows through it, ticks it once per iteration (that is where
// a signal or a progress callback can stop the run) and ends with `finish`.
class RunFrame {
 public:
  RunFrame(bool log, RunControl& control) : control_(control), log_(log) { control_.begin_run(); }

  // The opening most runs share. The problem's current state is the run's
  // first best, so that a run that finds nothing better hands back the state
  // its log reports, not an earlier run's best; only then does the clock
  // start (`start_` is the first member) and the control begin the run. The
  // criterion starts over and the starting row is written.
  RunFrame(Problem& problem, TerminationFunction& termination, bool log, RunControl& control)
      : start_(record_start(problem)), control_(control), log_(log) {
    control_.begin_run();
    termination.init();
    write(start_, start_, 0);
  }

  // The start state's value, for a frame built by the opening above.
  double start() const { return start_; }

  // A row of the log, written only when the run keeps one.
  void write(double best, double current, std::uint64_t iteration) {
    if (log_) add_row(rows_, {clock_.elapsed_ns(), best, current, iteration});
  }

  void tick(double best, double current, std::uint64_t iteration) {
    control_.tick(clock_, best, current, iteration);
  }
  // RunControl::tick_deferred.
  template <class Current>
  void tick_deferred(double best, Current&& current, std::uint64_t iteration) {
    control_.tick_deferred(clock_, best, current, iteration);
  }

  // The final row, always written; the progress callback hears it too.
  RunLog finish(double best, double current, std::uint64_t iteration) {
    add_row(rows_, {clock_.elapsed_ns(), best, current, iteration});
    control_.finish(rows_.back());
    return std::move(rows_);
  }

 private:
  static double record_start(Problem& problem) {
    const double value = problem.eval();
    problem.set_best();
    return value;
  }

  double start_ = 0.0;
  RunControl& control_;
  RunClock clock_;
  RunLog rows_;
  bool log_;
};

// The value every real delta beats: the largest finite float, never infinity.
inline double worst_delta(bool minimize) { return minimize ? DBL_MAX : -DBL_MAX; }

}  // namespace vornik
