// How Python watches a run: signal checks on the main thread, the progress
// callback, and the interpreter lock let go while the run computes.
#pragma once

#include <optional>
#include <utility>

#include "common/failure.h"
#include "local_search/run_control.h"
#include "python/errors.h"
#include "python/interpreter_exit.h"
#include "python/interpreter_lock.h"

namespace vornik::py {

class RunWatch final : public RunObserver {
 public:
  // `progress` (borrowed, kept alive by the caller) may be NULL.
  explicit RunWatch(PyObject* progress);

  // Runs body(RunControl&) and returns its result. The interpreter lock is
  // let go at the first check, a millisecond into the work, so that short
  // runs called in a loop do not hand the lock to other threads on every
  // call. A signal handler or the progress callback that raises stops the
  // work with its exception; any other failure is translated as usual, and a
  // signal still pending at the end is handled before returning (its
  // exception wins, with the failure as its context).
  template <class F>
  auto run(F&& body) {
    using Result = decltype(body(std::declval<RunControl&>()));
    std::optional<Result> result;
    const ExitWatched watched;
    try {
      ReleasedInterpreter released;
      released_ = &released;
      struct Forget {
        ReleasedInterpreter*& released;
        ~Forget() { released = nullptr; }
      } forget{released_};
      RunControl control(*this, timing());
      result.emplace(body(control));
    } catch (const Cancellation&) {
      // Without a reason of its own the run was cancelled while it waited
      // for a handle: the call's boundary restores the reason that wait kept.
      if (!reason_) throw;
      reason_.restore();
      throw_error_already_set();
    } catch (...) {
      set_error_from_current_exception();
      PendingError failure = PendingError::fetch();
      if (signal_handler_raised())
        failure.restore_as_context();
      else
        failure.restore();
      throw_error_already_set();
    }
    if (signal_handler_raised()) throw_error_already_set();
    return std::move(*result);
  }

  void check() override;
  void progress(const RunLogEntry& latest) override;

 private:
  RunControl::Timing timing() const;
  [[noreturn]] void stop();
  // Stops the run when the interpreter exits (lock held).
  void stop_if_exiting();
  // Runs the handlers of pending signals (main thread only); true when one
  // raised, its exception set.
  bool signal_handler_raised();

  PyObject* progress_;
  bool main_thread_;
  ReleasedInterpreter* released_ = nullptr;
  PendingError reason_;
};

}  // namespace vornik::py
