#include "python/interpreter_exit.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "python/signal_checks.h"

namespace vornik::py {
namespace detail {

std::atomic<bool> g_exiting{false};

bool exiting_on_this_thread() { return !on_main_thread(); }

}  // namespace detail

namespace {

// Never destroyed: a thread the wait gave up on may end its work while the
// process's static objects are destroyed.
struct Watch {
  std::mutex mutex;
  std::condition_variable ended;
  std::uint64_t active = 0;
};
Watch* g_watch = new Watch;

// The work this thread counts: a forked child keeps only the forking thread.
thread_local std::uint64_t t_active = 0;

#ifndef PYPY_VERSION
// Long enough for any run to reach its next check (about every 10 ms) and
// for a callback of ordinary length to return; short enough that an exit
// past a callback that blocks is not held up for long.
constexpr auto kLongestWait = std::chrono::seconds(3);

void forked_child() {
  g_watch = new Watch;  // the parent's may have been locked by another thread
  g_watch->active = t_active;
}

PyObject* wait_for_threads(PyObject*, PyObject*) {
  {
    const std::lock_guard<std::mutex> hold(g_watch->mutex);
    detail::g_exiting.store(true, std::memory_order_relaxed);
    if (g_watch->active == 0) Py_RETURN_NONE;
  }
  Py_BEGIN_ALLOW_THREADS;
  {
    std::unique_lock<std::mutex> hold(g_watch->mutex);
    g_watch->ended.wait_for(hold, kLongestWait, [] { return g_watch->active == 0; });
  }
  Py_END_ALLOW_THREADS;
  Py_RETURN_NONE;
}

PyMethodDef g_wait_def = {"_wait_for_threads_at_exit", wait_for_threads, METH_NOARGS,
                          "Stops the work of vornik in other threads before finalization."};
#endif
}  // namespace

bool install_exit_wait() {
#ifdef PYPY_VERSION
  return true;
#else
  if (pthread_atfork(nullptr, nullptr, forked_child) != 0) {
    PyErr_SetString(PyExc_RuntimeError, "the exit wait could not be installed");
    return false;
  }
  Ref function = Ref::steal(PyCFunction_NewEx(&g_wait_def, nullptr, nullptr));
  if (!function) return false;
  Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return false;
  Ref done = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "(O)", function.get()));
  return static_cast<bool>(done);
#endif
}

void set_exit_error() {
  PyErr_SetString(PyExc_SystemExit,
                  "the interpreter is exiting: vornik's work in a thread other than the main "
                  "one stops (once the interpreter is finalized it could not take the "
                  "interpreter lock back)");
}

ExitWatched::ExitWatched(bool refuse) {
#ifndef PYPY_VERSION
  const bool exiting = detail::g_exiting.load(std::memory_order_relaxed);
  // Inside work this thread counts already: that work ends later.
  if (!exiting && t_active > 0) return;
  if (on_main_thread()) return;
  {
    const std::lock_guard<std::mutex> hold(g_watch->mutex);
    if (!(refuse && detail::g_exiting.load(std::memory_order_relaxed))) {
      ++g_watch->active;
      ++t_active;
      counted_ = true;
      return;
    }
  }
  set_exit_error();
  throw_error_already_set();
#else
  (void)refuse;
#endif
}

ExitWatched::~ExitWatched() {
  if (!counted_) return;
  const std::lock_guard<std::mutex> hold(g_watch->mutex);
  --t_active;
  if (--g_watch->active == 0) g_watch->ended.notify_all();
}

}  // namespace vornik::py
