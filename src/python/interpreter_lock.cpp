#include "python/interpreter_lock.h"

#include <optional>

#include "common/lock_wait.h"
#include "python/interpreter_exit.h"
#include "python/signal_checks.h"

namespace vornik::py {
namespace {

// True while this thread runs native code without the interpreter lock, and
// the thread state it let go of.
thread_local bool t_released = false;
thread_local PyThreadState* t_saved = nullptr;
// True when a callback took the lock back inside a released scope and kept
// it: the scope's next take_back finds it held.
thread_local bool t_kept = false;

void let_go() {
  t_kept = false;
  t_saved = PyEval_SaveThread();
  t_released = true;
}

void take_back() {
  if (t_kept) {
    t_kept = false;
    return;
  }
  PyEval_RestoreThread(t_saved);
  t_released = false;
}

// The exception a signal handler raised while this thread waited for a
// handle, kept until the call's boundary reports it. Plain pointers: the
// references are handed over with the interpreter lock held.
struct WaitInterruption {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
};
thread_local WaitInterruption t_interruption;

// A wait that let go of the lock itself takes it back at its end: the exit
// waits for it.
thread_local std::optional<ExitWatched> t_wait_watched;

// A wait for a handle lets go of the interpreter lock if this thread holds it.
// A lock a callback kept for the released scope around the wait goes back for
// good, as that scope expects it let go; taking it back after the wait would
// leave it held with nothing saying so.
void* before_wait() {
  if (t_kept) let_go();
  if (t_released) return nullptr;
  t_wait_watched.emplace(false);
  let_go();
  return t_saved;
}

// Signal handlers run on the main thread only: there the lock is taken back
// for a moment to run them. The other threads stop waiting when the
// interpreter exits.
bool wait_interrupted(void*) {
  if (t_saved != nullptr && stop_for_exit()) {
    take_back();
    set_exit_error();
    set_aside_current_error();
    let_go();
    return true;
  }
  if (!on_main_thread() || t_saved == nullptr) return false;
  take_back();
  const bool raised = run_signal_handlers() < 0;
  if (raised) set_aside_current_error();
  let_go();
  return raised;
}

void after_wait(void* saved) {
  if (saved == nullptr) return;
  take_back();
  t_wait_watched.reset();
}

const LockWaitHooks kHooks{before_wait, wait_interrupted, after_wait};

}  // namespace

void install_interpreter_lock_hooks() { install_lock_wait_hooks(&kHooks); }

void keep_interpreter_for_callbacks() {
  if (!t_released) return;
  take_back();
  t_kept = true;
}

LockTakingCall::LockTakingCall() : released_(t_released), kept_(t_kept) {
  if (!t_released || t_kept) saved_ = PyEval_SaveThread();
  t_released = false;
  t_kept = false;
}

LockTakingCall::~LockTakingCall() {
  if (saved_ != nullptr) PyEval_RestoreThread(saved_);
  t_released = released_;
  t_kept = kept_;
}

void set_aside_current_error() {
  WaitInterruption& w = t_interruption;
  Py_CLEAR(w.type);
  Py_CLEAR(w.value);
  Py_CLEAR(w.traceback);
  PyErr_Fetch(&w.type, &w.value, &w.traceback);
}

bool restore_wait_interruption() {
  WaitInterruption& w = t_interruption;
  if (w.type == nullptr) return false;
  PyErr_Restore(w.type, w.value, w.traceback);
  w = WaitInterruption{};
  return true;
}

void ReleasedInterpreter::release() {
  if (saved_ != nullptr) return;
  outer_released_ = t_released;
  outer_kept_ = t_kept;
  let_go();
  saved_ = t_saved;
}

ReleasedInterpreter::~ReleasedInterpreter() {
  if (saved_ == nullptr) return;
  take_back();
  t_released = outer_released_;
  t_kept = outer_kept_;
}

Reacquired::Reacquired(ReleasedInterpreter& outer) : outer_(outer) {
  if (!outer_.released()) return;
  take_back();
}

Reacquired::~Reacquired() {
  if (!outer_.released()) return;
  let_go();
  outer_.saved_ = t_saved;
}

}  // namespace vornik::py
