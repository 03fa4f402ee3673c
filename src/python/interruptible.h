// Native work that a Ctrl-C may stop: reading a file (whose open or read may
// block), building, saving or restoring a large table. The work runs with
// the interpreter lock released, so that other threads go on (one may be
// feeding the FIFO being read); at the core's interruption points the main
// thread takes the lock back for a moment, at the first point, then about
// every 10 ms, and at once after a signal cut a system call short, and runs
// the handlers of pending
// signals. A handler that raises stops the work with its exception.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "common/failure.h"
#include "python/errors.h"
#include "python/interpreter_exit.h"
#include "python/interpreter_lock.h"

namespace vornik::py {

// Installs the core's interruption hook; called once at module initialisation.
void install_interruption_hook();

class Interruptible {
 public:
  using Clock = std::chrono::steady_clock;

  // The interpreter lock held.
  Interruptible();

  // Runs body() (which must not touch Python) and returns its result; a
  // failure other than the stop is translated as usual at the call boundary.
  template <class F>
  auto run(F&& body) {
    using Result = decltype(body());
    std::optional<Result> result;
    const ExitWatched watched;
    try {
      ReleasedInterpreter released;
      released.release();
      const Active active(*this, released);
      result.emplace(body());
    } catch (const Cancellation&) {
      // Without a reason of its own the work was cancelled while it waited
      // for a handle: the call's boundary restores the reason that wait kept.
      if (!reason_) throw;
      reason_.restore();
      throw_error_already_set();
    }
    return std::move(*result);
  }

  // The hook's work at a point reached on this thread.
  void check(bool interrupted);

 private:
  // Makes this the work the thread's interruption points report to.
  class Active {
   public:
    Active(Interruptible& work, ReleasedInterpreter& released);
    ~Active();
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;

   private:
    Interruptible* outer_;
  };

  bool main_thread_;
  ReleasedInterpreter* released_ = nullptr;
  Clock::time_point next_check_{};
  PendingError reason_;
};

// Runs body() as one Interruptible work.
template <class F>
auto interruptible(F&& body) {
  Interruptible work;
  return work.run(std::forward<F>(body));
}

}  // namespace vornik::py
