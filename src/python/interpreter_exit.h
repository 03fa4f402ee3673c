// Threads other than the main one at interpreter exit. Once finalization has
// begun, CPython ends a thread that takes the interpreter lock with
// pthread_exit, whose forced unwind aborts the process in this module's
// frames (noexcept boundaries, catch-all handlers, destructors that take the
// lock back). So an atexit handler, which runs after the non-daemon threads
// are joined and before finalization begins, marks the interpreter as exiting
// and waits, the lock let go, until the work of other threads that may take
// the lock back inside this module has ended: that work stops at its next
// check with SystemExit (which ends a thread quietly, as the exit would), and
// work that starts later is refused. The wait is bounded (a callback may
// block for long). PyPy ends such threads without harm and has no wait.
#pragma once

#include <atomic>

#include "python/py_ref.h"

namespace vornik::py {

// Registers the atexit handler; called once at module initialisation. False
// with an error set on failure.
bool install_exit_wait();

namespace detail {
extern std::atomic<bool> g_exiting;
bool exiting_on_this_thread();
}  // namespace detail

// True once the interpreter is exiting, on a thread other than the main one.
// No lock needed; one relaxed load while the interpreter is not exiting.
inline bool stop_for_exit() {
  return detail::g_exiting.load(std::memory_order_relaxed) && detail::exiting_on_this_thread();
}

// Sets the SystemExit that says why the work stops. Interpreter lock held.
void set_exit_error();

// One piece of work of a thread other than the main one that may take the
// interpreter lock back inside this module (a run, an interruptible read, a
// wait for a handle, a Python callback, whose code may hand the lock to
// another thread): the exit waits for its end. Work inside work the thread
// counts already costs a thread-local test. Built and destroyed with the
// lock held; `refuse` makes work that starts while the interpreter exits raise
// that SystemExit (ErrorAlreadySet) instead.
class ExitWatched {
 public:
  explicit ExitWatched(bool refuse = true);
  ~ExitWatched();
  ExitWatched(const ExitWatched&) = delete;
  ExitWatched& operator=(const ExitWatched&) = delete;

 private:
  bool counted_ = false;
};

}  // namespace vornik::py
