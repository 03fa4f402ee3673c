#include "python/run_watch.h"

#include <atomic>
#include <chrono>

#include "python/results.h"

namespace vornik::py {
namespace {

using std::chrono::milliseconds;

// Python runs signal handlers on the main thread only; other threads need not
// take the interpreter lock back to look for them.
std::atomic<unsigned long> g_main_thread{0};

}  // namespace

bool on_main_thread() {
  unsigned long main = g_main_thread.load(std::memory_order_relaxed);
  if (main == 0) {
    Ref threading = Ref::steal(PyImport_ImportModule("threading"));
    Ref thread = threading
                     ? Ref::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr))
                     : Ref();
    Ref ident = thread ? Ref::steal(PyObject_GetAttrString(thread.get(), "ident")) : Ref();
    main = ident ? PyLong_AsUnsignedLong(ident.get()) : 0;
    if (PyErr_Occurred() || main == 0 || main == static_cast<unsigned long>(-1)) {
      PyErr_Clear();
      return true;  // unknown: look for signals anyway
    }
    g_main_thread.store(main, std::memory_order_relaxed);
  }
  // PyPy declares the identifier signed, CPython unsigned; compared as unsigned
  // either way, as the threading module's ident above was read.
  return static_cast<unsigned long>(PyThread_get_thread_ident()) == main;
}

int run_signal_handlers() {
#ifdef PYPY_VERSION
  // PyPy's PyErr_CheckSignals does nothing: its handlers run when Python code
  // does, so a small Python function is called. Once called often, the JIT
  // compiles it, and compiled code looks for pending signals only where a
  // loop jumps back: the function loops once so that it always does. That
  // look happens only when the interpreter's check counter says so; a signal
  // that another thread's Python code met first (the thread that sent it, say)
  // can be left for the main thread without setting the counter, and was then
  // heard only once the counter ran out, seconds later, in about one run in a
  // hundred. Setting the check interval (to its own value) sets the counter,
  // so the loop looks every time. The function is built once and kept for
  // the life of the process, like the class objects.
  // Where setting the interval is missing or warns, the plain loop remains.
  static const char* const kPollSource =
      "import sys, warnings\n"
      "def poll_signals():\n"
      "    for _ in (0,):\n"
      "        pass\n"
      "try:\n"
      "    with warnings.catch_warnings():\n"
      "        warnings.simplefilter('error')\n"
      "        sys.setcheckinterval(sys.getcheckinterval())\n"
      "except Exception:\n"
      "    pass\n"
      "else:\n"
      "    def poll_signals(get=sys.getcheckinterval, set=sys.setcheckinterval):\n"
      "        set(get())\n"
      "        for _ in (0,):\n"
      "            pass\n";
  static PyObject* nothing = nullptr;
  if (nothing == nullptr) {
    Ref globals = Ref::steal(PyDict_New());
    if (!globals || PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) < 0)
      return -1;
    Ref defined =
        Ref::steal(PyRun_String(kPollSource, Py_file_input, globals.get(), globals.get()));
    if (!defined) return -1;
    Ref poll = Ref::borrow(PyDict_GetItemString(globals.get(), "poll_signals"));
    if (!poll) return -1;
    nothing = poll.release();
  }
  Ref result = Ref::steal(PyObject_CallObject(nothing, nullptr));
  if (result) return 0;
  // The traceback starts at the stand-in function: start it at the handler.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  Ref held_traceback = Ref::steal(traceback);
  Ref next = traceback ? Ref::steal(PyObject_GetAttrString(traceback, "tb_next")) : Ref();
  PyErr_Clear();
  PyErr_Restore(type, value, next && next.get() != Py_None ? next.release() : nullptr);
  return -1;
#else
  return PyErr_CheckSignals();
#endif
}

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
