// Letting go of the interpreter lock while native code computes. A thread
// tracks whether it has let go, so that a wait for a handle (which must not
// keep the lock, or the holder could never take it back for a signal check)
// releases it only when it is held.
#pragma once

#include "python/py_ref.h"

namespace vornik::py {

// Installs the handle-wait hooks; called once at module initialisation.
void install_interpreter_lock_hooks();

// A signal handler that raised while this thread waited for a handle ends
// the wait with Cancellation and leaves its exception here: sets it as the
// current error and returns true, or returns false when there is none.
// Interpreter lock held.
bool restore_wait_interruption();

// Moves the current error to the same place, where the call's boundary finds
// it when native work ends with Cancellation: a user callback that raised
// inside native work reports its own exception this way. Interpreter lock
// held.
void set_aside_current_error();

// Called by a Python callback of native work before it takes the lock: when
// this thread let go of the lock for the work, it takes it back and keeps it
// until the work's released scope next takes it back or lets go (a signal
// check, a handle wait, the scope's end). Taking and handing back the lock
// cost about twice the call of a trivial Python function, and the work's next
// move is most likely another call. Other threads still get the lock while
// the callback runs Python code, as between the statements of a Python loop.
void keep_interpreter_for_callbacks();

// The lock for one call of a Python callback from native work: kept as
// keep_interpreter_for_callbacks() says, else taken for the scope unless this
// thread holds it already.
class CallbackLock {
 public:
  CallbackLock() {
    keep_interpreter_for_callbacks();
#ifndef PYPY_VERSION
    if (PyGILState_Check()) return;
#endif
    state_ = PyGILState_Ensure();
    ensured_ = true;
  }
  ~CallbackLock() {
    if (ensured_) PyGILState_Release(state_);
  }
  CallbackLock(const CallbackLock&) = delete;
  CallbackLock& operator=(const CallbackLock&) = delete;

 private:
  PyGILState_STATE state_{};
  bool ensured_ = false;
};

// The scope of a call of a cffi callback under PyPy, which takes the
// interpreter lock itself and would wait forever for one its own thread
// holds: lets go of the lock when this thread holds it, and counts the thread
// as holding it while the callback runs, so that calls into the library from
// the callback (another problem's eval(), a run) see what is true.
class LockTakingCall {
 public:
  LockTakingCall();
  ~LockTakingCall();
  LockTakingCall(const LockTakingCall&) = delete;
  LockTakingCall& operator=(const LockTakingCall&) = delete;

 private:
  PyThreadState* saved_ = nullptr;
  bool released_;
  bool kept_;
};

// Holds the interpreter lock for a scope from a thread that may or may not
// hold it already (a callback called from native work).
class HeldInterpreter {
 public:
  HeldInterpreter() : state_(PyGILState_Ensure()) {}
  ~HeldInterpreter() { PyGILState_Release(state_); }
  HeldInterpreter(const HeldInterpreter&) = delete;
  HeldInterpreter& operator=(const HeldInterpreter&) = delete;

 private:
  PyGILState_STATE state_;
};

// Releases the interpreter lock from `release()` (or never) to the end of the
// scope. Nothing Python may be touched while it is released, except inside a
// Reacquired scope.
class ReleasedInterpreter {
 public:
  ReleasedInterpreter() = default;
  ~ReleasedInterpreter();
  ReleasedInterpreter(const ReleasedInterpreter&) = delete;
  ReleasedInterpreter& operator=(const ReleasedInterpreter&) = delete;

  void release();
  bool released() const { return saved_ != nullptr; }

 private:
  friend class Reacquired;
  PyThreadState* saved_ = nullptr;
  // What the thread's bookkeeping said when this scope let go: a scope
  // inside a callback (a run started from it) hands back the lock as the
  // callback had it, kept for the enclosing scope or taken by a native
  // callback's own wrapper.
  bool outer_released_ = false;
  bool outer_kept_ = false;
};

// Holds the interpreter lock for a scope inside a released one.
class Reacquired {
 public:
  explicit Reacquired(ReleasedInterpreter& outer);
  ~Reacquired();
  Reacquired(const Reacquired&) = delete;
  Reacquired& operator=(const Reacquired&) = delete;

 private:
  ReleasedInterpreter& outer_;
};

}  // namespace vornik::py
