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
  // Checks after the first one only look for signals.
  t.check_every = main_thread_ ? milliseconds(10) : RunControl::Clock::duration::zero();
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
    released_->release();
    return;
  }
  if (!main_thread_) return;
  const Reacquired held(*released_);
  if (run_signal_handlers() < 0) stop();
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
