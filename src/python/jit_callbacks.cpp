/*
 * Turns a custom evaluation's Python callables into plain native function addresses by running an
 * embedded Python source and calling the functions it defines. The source is run once into a
 * dictionary kept for the process; jit_callbacks() calls its make() and splits the result into two
 * addresses and the object that keeps them alive. Errors take a separate path: the wrapper stores
 * the exception under its thread's id and signals it by flag or counter, and restore_jit_error()
 * later fetches it through take_error() on that same thread. Outside PyPy no callbacks are made
 * and the caller gets nullopt.
 */
#include "python/jit_callbacks.h"

#include "common/failure.h"
#include "python/errors.h"

namespace vornik::py {
namespace {

// The wrappers are Python code so that the JIT sees through them: make()
// returns None when cffi or PyPy's bufferable base is missing, else
// (value address, delta address or 0, keep), keep holding the cffi objects
// and, as keep[0], the exceptions waiting, by thread. The last argument of a
// call is the calling thread's failure flag, raised with the exception kept;
// an exception raised outside the wrapper's try (a signal at its very edge)
// reaches cffi's onerror, which cannot see the flag and counts it in the
// process-wide counter at `edges` instead. The view mirrors the C-API one (state_view.cpp): the
// same errors, and a buffer taken from it is a copy made at that moment, so it keeps the state of
// its call.
constexpr const char* kWrappers = R"PY(
import operator
from _thread import get_ident

try:
    import cffi
    from __pypy__.bufferable import bufferable
except ImportError:
    cffi = None
    bufferable = object

_NAN = float("nan")
_DEAD = ("this state view was valid only during the call it was given to; "
         "copy it (list(state)) to keep it")


class StateView(bufferable):
    """A read-only view of a state, valid during one callback call."""

    __slots__ = ("_p", "_n", "_valid", "_copy")

    def __init__(self, p, n):
        self._p = p
        self._n = n
        self._valid = True
        self._copy = None

    def __len__(self):
        if not self._valid:
            raise ValueError(_DEAD)
        return self._n

    def __getitem__(self, k):
        if not self._valid:
            raise ValueError(_DEAD)
        k = operator.index(k)
        if k < 0:
            k += self._n
        if k < 0 or k >= self._n:
            raise IndexError("state index out of range")
        return self._p[k]

    def __iter__(self):
        if not self._valid:
            raise ValueError(_DEAD)
        # An empty state may come as a null pointer, which cffi will not read.
        return iter(_ffi.unpack(self._p, self._n) if self._n else ())

    def __buffer__(self, flags):
        if not self._valid:
            raise BufferError("this state view was valid only during the call it was given to")
        if flags & 1:
            raise BufferError("the state view is read-only")
        if self._copy is None:
            data = _ffi.buffer(self._p, 4 * self._n)[:] if self._n else b""
            self._copy = memoryview(data).cast("I")
        return self._copy

    def __repr__(self):
        if not self._valid:
            return "<vornik state view, no longer valid>"
        return "<vornik state view of %d elements>" % self._n


StateView.__module__ = "vornik"


def _not_real(role, callback, result):
    return TypeError(
        "Evaluation.custom: the '%s' callback %r returned %s (of type '%s'), not a real number"
        % (role, callback, repr(result)[:200], type(result).__name__))


def _real(result, role, callback):
    # As the C API reads a number: __float__, else __index__.
    kind = type(result)
    try:
        if hasattr(kind, "__float__"):
            return float(result)
        if hasattr(kind, "__index__"):
            return float(operator.index(result))
    except TypeError:
        pass
    raise _not_real(role, callback, result)


def _put(stash, edges, error, edge):
    old = stash.get(get_ident())
    edges[0] += int(edge) - int(old is not None and old[1])
    stash[get_ident()] = (error, edge)


def _kept(error, stash, edges, failed):
    # The wrapper's own frame (and _real's) is no part of the user's story.
    tb = error.__traceback__
    while tb is not None and tb.tb_frame.f_globals is globals():
        tb = tb.tb_next
    _put(stash, edges, error.with_traceback(tb), False)
    _ffi.cast("uint8_t *", failed)[0] = 1
    return _NAN


def make(value, delta, edges):
    if cffi is None:
        return None
    edges = _ffi.cast("uint32_t *", edges)
    stash = {}

    def call_value(p, n, failed):
        try:
            view = StateView(p, n)
            try:
                result = value(view)
            finally:
                view._valid = False
            if type(result) is not float:
                result = _real(result, "value", value)
            return result
        except BaseException as error:
            return _kept(error, stash, edges, failed)

    def call_delta(p, n, kind, i, j, failed):
        try:
            view = StateView(p, n)
            try:
                result = delta(view, kind, i, j)
            finally:
                view._valid = False
            if type(result) is not float:
                result = _real(result, "delta", delta)
            return result
        except BaseException as error:
            return _kept(error, stash, edges, failed)

    def on_error(kind, error, tb):
        if error is None:
            error = kind()
        _put(stash, edges, error.with_traceback(tb), True)
        return _NAN

    keep = [stash, edges]
    v = _ffi.callback("double(const uint32_t *, uint32_t, void *)", call_value, onerror=on_error)
    keep.append(v)
    address = lambda f: int(_ffi.cast("uintptr_t", f))
    d = 0
    if delta is not None:
        dc = _ffi.callback(
            "double(const uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, void *)",
            call_delta, onerror=on_error)
        keep.append(dc)
        d = address(dc)
    return (address(v), d, tuple(keep))


def take_error(keep):
    stash, edges = keep[0], keep[1]
    entry = stash.pop(get_ident(), None)
    if entry is None:
        return None
    if entry[1]:
        edges[0] -= 1
    return entry[0]


if cffi is not None:
    _ffi = cffi.FFI()
)PY";

// Runs the embedded source on first use and returns its namespace as a borrowed reference. The
// static is set only after every step has succeeded, so a failed attempt throws and the next call
// starts again with a new dictionary.
PyObject* wrappers() {
  static PyObject* globals = nullptr;  // kept for the process
  if (globals != nullptr) return globals;
  Ref made = Ref::check(PyDict_New());
  // A bare dictionary has no builtins, and the source needs them for its import statements and for
  // names such as float and hasattr.
  if (PyDict_SetItemString(made.get(), "__builtins__", PyEval_GetBuiltins()) < 0)
    throw_error_already_set();
  // The class statement and the function definitions in the source read __name__ to fill in their
  // __module__. The dictionary takes its own reference to the string, so the temporary may go at
  // the end of the condition.
  if (PyDict_SetItemString(made.get(), "__name__",
                           Ref::check(PyUnicode_FromString("vornik")).get()) < 0)
    throw_error_already_set();
  // Py_file_input compiles a whole sequence of statements rather than one expression; the name in
  // angle brackets is what tracebacks show as the file.
  Ref code = Ref::check(Py_CompileString(kWrappers, "<vornik callbacks>", Py_file_input));
  // One dictionary serves as both globals and locals, so the top-level names become globals that
  // the functions can find later, such as _ffi, which is assigned last. The result of running a
  // module body is None and is simply dropped.
  Ref done = Ref::check(PyEval_EvalCode(code.get(), made.get(), made.get()));
  globals = made.release();
  return globals;
}

// Looks a function up by name and returns it borrowed; the namespace that owns it is never freed.
// PyDict_GetItemString sets no Python error for a missing key, hence the C++ failure here instead
// of throw_error_already_set().
PyObject* wrapper_function(const char* name) {
  PyObject* found = PyDict_GetItemString(wrappers(), name);
  if (found == nullptr) throw InternalFailure("the callback wrappers lack a function");
  return found;
}

#ifdef PYPY_VERSION
// Converts an address that make() returned as a Python integer into a typed function pointer. Fn
// must match the C signature that the source gave to _ffi.callback, since the cast checks nothing.
template <class Fn>
Fn function_at(PyObject* address) {
  void* p = PyLong_AsVoidPtr(address);
  // Null alone is ambiguous: it is the result both for the integer 0 and for a failed conversion,
  // and only the second leaves an error set.
  if (p == nullptr && PyErr_Occurred()) throw_error_already_set();
  return reinterpret_cast<Fn>(reinterpret_cast<std::uintptr_t>(p));
}
#endif

}  // namespace

std::atomic<std::uint32_t> jit_edge_failures{0};
// The Python side updates the counter through a uint32_t pointer made from its address, so the
// atomic must be exactly that integer in memory, with no lock or padding beside it.
static_assert(sizeof(jit_edge_failures) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

// The two function pointers stay valid only while the returned keep lives, because it owns the
// cffi callbacks behind them. Copying a pointer out and dropping keep leaves it dangling.
std::optional<JitCallbacks> jit_callbacks(PyObject* value, PyObject* delta) {
#ifndef PYPY_VERSION
  static_cast<void>(value);
  static_cast<void>(delta);
  return std::nullopt;
#else
  Ref edges = Ref::check(PyLong_FromVoidPtr(&jit_edge_failures));
  // A null pointer ends this argument list, so a missing delta has to be passed as None; passed as
  // null it would cut the list short and make() would never receive edges.
  Ref made = Ref::check(PyObject_CallFunctionObjArgs(
      wrapper_function("make"), value, delta ? delta : Py_None, edges.get(), nullptr));
  if (made.get() == Py_None) return std::nullopt;
  JitCallbacks c;
  c.value = function_at<CustomObjective::ValueFn>(PyTuple_GET_ITEM(made.get(), 0));
  // Without a delta callable, item 1 is the integer 0 and the field keeps its null default.
  if (delta != nullptr)
    c.delta = function_at<CustomObjective::DeltaFn>(PyTuple_GET_ITEM(made.get(), 1));
  // The tuple is dropped with made on return, so keep needs a reference of its own.
  c.keep = Ref::borrow(PyTuple_GET_ITEM(made.get(), 2));
  return c;
#endif
}

// take_error() removes the entry it returns, so a second call for the same failure gives false.
// For an exception counted in jit_edge_failures it also takes the count back: one such failure
// moves the counter from 0 to 1, and this call returns it to 0.
bool restore_jit_error(const JitCallbacks& callbacks) {
  Ref error = Ref::check(
      PyObject_CallFunctionObjArgs(wrapper_function("take_error"), callbacks.keep.get(), nullptr));
  if (error.get() == Py_None) return false;
  Ref traceback = Ref::steal(PyException_GetTraceback(error.get()));  // may be null
  // PyErr_Restore takes over all three references. The type is only borrowed from the exception,
  // so it gets its own reference, and it is read before error gives up its pointer in the call
  // below.
  Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(error.get())));
  PyErr_Restore(type.release(), error.release(), traceback.release());
  return true;
}

}  // namespace vornik::py
