#include "python/run_watch.h"

#include <chrono>

#include "python/results.h"
#include "python/signal_checks.h"

namespace vornik::py {

using std::chrono::milliseconds;

RunWatch::RunWatch(PyObject* progress) : progress_(progress), main_thread_(on_main_thread()) {}

RunControl::Timing RunWatch::timing() const {
  RunControl::Timing t;
  t.first_check = milliseconds(1);
  // Checks after the first one look for signals on the main thread and for
  // the interpreter's exit on the others.
  t.check_every = milliseconds(10);
  t.progress_every = progress_ != nullptr ? milliseconds(500) : RunControl::Clock::duration::zero();
  return t;
}

void RunWatch::stop() {
  reason_ = PendingError::fetch();
  throw Cancellation();
}

void RunWatch::check() {
  if (!released_->released()) {
    // The first check: the lock is still held.
    if (main_thread_ && run_signal_handlers() < 0) stop();
    stop_if_exiting();
    released_->release();
    return;
  }
  if (!main_thread_) {
    if (!stop_for_exit()) return;
    const Reacquired held(*released_);
    stop_if_exiting();
    return;
  }
  const Reacquired held(*released_);
  if (run_signal_handlers() < 0) stop();
}

void RunWatch::stop_if_exiting() {
  if (!stop_for_exit()) return;
  set_exit_error();
  stop();
}

void RunWatch::progress(const RunLogEntry& latest) {
  const Reacquired held(*released_);
  try {
    Ref row = row_to_tuple(latest);
    Ref result = Ref::check(PyObject_CallFunctionObjArgs(progress_, row.get(), nullptr));
  } catch (const ErrorAlreadySet&) {
    stop();
  }
}

bool RunWatch::signal_handler_raised() { return main_thread_ && run_signal_handlers() < 0; }

}  // namespace vornik::py
