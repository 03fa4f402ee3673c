#include "python/interruptible.h"

#include "common/interruption.h"
#include "python/signal_checks.h"

namespace vornik::py {
namespace {

// The work the points reached on this thread report to; null outside one
// (a point reached elsewhere, as inside a search, does nothing).
thread_local Interruptible* t_work = nullptr;

constexpr auto kCheckEvery = std::chrono::milliseconds(10);

void check(bool interrupted) {
  if (t_work != nullptr) t_work->check(interrupted);
}

const InterruptionHook kHook{check};

}  // namespace

void install_interruption_hook() { vornik::install_interruption_hook(&kHook); }

Interruptible::Interruptible() : main_thread_(on_main_thread()) {}

Interruptible::Active::Active(Interruptible& work, ReleasedInterpreter& released) : outer_(t_work) {
  work.released_ = &released;
  // The first point looks at once: a signal that came just before the call
  // stops it there.
  work.next_check_ = Clock::now();
  t_work = &work;
}

Interruptible::Active::~Active() {
  t_work->released_ = nullptr;
  t_work = outer_;
}

void Interruptible::check(bool interrupted) {
  if (released_ == nullptr) return;
  // Python runs signal handlers on the main thread only; the others stop
  // when the interpreter exits.
  if (!main_thread_) {
    if (!stop_for_exit()) return;
    const Reacquired held(*released_);
    set_exit_error();
    reason_ = PendingError::fetch();
    throw Cancellation();
  }
  const Clock::time_point now = Clock::now();
  if (!interrupted && now < next_check_) return;
  next_check_ = now + kCheckEvery;
  const Reacquired held(*released_);
  if (run_signal_handlers() < 0) {
    reason_ = PendingError::fetch();
    throw Cancellation();
  }
}

}  // namespace vornik::py
