#include "python/interpreter_lock.h"

#include "common/lock_wait.h"

namespace vornik::py {
namespace {

// True while this thread runs native code without the interpreter lock.
thread_local bool t_released = false;

// A wait for a handle lets go of the interpreter lock if this thread holds it.
void* before_wait() {
  if (t_released) return nullptr;
  t_released = true;
  return PyEval_SaveThread();
}

void after_wait(void* saved) {
  if (saved == nullptr) return;
  PyEval_RestoreThread(static_cast<PyThreadState*>(saved));
  t_released = false;
}

const LockWaitHooks kHooks{before_wait, after_wait};

}  // namespace

void install_interpreter_lock_hooks() { install_lock_wait_hooks(&kHooks); }

void ReleasedInterpreter::release() {
  if (saved_ != nullptr) return;
  saved_ = PyEval_SaveThread();
  t_released = true;
}

ReleasedInterpreter::~ReleasedInterpreter() {
  if (saved_ == nullptr) return;
  PyEval_RestoreThread(saved_);
  t_released = false;
}

Reacquired::Reacquired(ReleasedInterpreter& outer) : outer_(outer) {
  if (!outer_.released()) return;
  PyEval_RestoreThread(outer_.saved_);
  t_released = false;
}

Reacquired::~Reacquired() {
  if (!outer_.released()) return;
  outer_.saved_ = PyEval_SaveThread();
  t_released = true;
}

}  // namespace vornik::py
