#include "python/signal_checks.h"

#include <atomic>

namespace vornik::py {
namespace {

// The main thread's identifier as the threading module reports it; 0 when it
// could not be learnt (then every thread looks for signals, which is safe:
// elsewhere the check finds nothing to run).
std::atomic<unsigned long> g_main_thread{0};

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
constexpr const char* kPollSource =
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

PyObject* g_poll_signals = nullptr;

bool build_poll_function() {
  Ref globals = Ref::steal(PyDict_New());
  if (!globals || PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) < 0)
    return false;
  Ref defined = Ref::steal(PyRun_String(kPollSource, Py_file_input, globals.get(), globals.get()));
  if (!defined) return false;
  Ref poll = Ref::borrow(PyDict_GetItemString(globals.get(), "poll_signals"));
  if (!poll) {
    PyErr_SetString(PyExc_RuntimeError, "the signal check could not be built");
    return false;
  }
  g_poll_signals = poll.release();
  return true;
}
#endif

bool learn_main_thread() {
  Ref threading = Ref::steal(PyImport_ImportModule("threading"));
  if (!threading) return false;
  Ref thread = Ref::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr));
  if (!thread) return false;
  Ref ident = Ref::steal(PyObject_GetAttrString(thread.get(), "ident"));
  if (!ident) return false;
  const unsigned long main = PyLong_AsUnsignedLong(ident.get());
  if (PyErr_Occurred()) return false;
  g_main_thread.store(main == static_cast<unsigned long>(-1) ? 0 : main, std::memory_order_relaxed);
  return true;
}

}  // namespace

bool init_signal_checks() {
#ifdef PYPY_VERSION
  if (g_poll_signals == nullptr && !build_poll_function()) return false;
#endif
  return learn_main_thread();
}

bool on_main_thread() {
  const unsigned long main = g_main_thread.load(std::memory_order_relaxed);
  // PyPy declares the identifier signed, CPython unsigned; compared as unsigned
  // either way, as the threading module's ident was read.
  return main == 0 || static_cast<unsigned long>(PyThread_get_thread_ident()) == main;
}

int run_signal_handlers() {
#ifdef PYPY_VERSION
  Ref result = Ref::steal(PyObject_CallObject(g_poll_signals, nullptr));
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

}  // namespace vornik::py
