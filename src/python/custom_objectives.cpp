/*
 * Turns a user's objective, given as Python callables or native function pointers, into an
 * Evaluation, and pickles and restores the Python kind. custom_evaluation picks NativeObjective or
 * PythonObjective; both hand CustomObjective plain function pointers, each with a context pointer.
 * For Python callables these pointers lead to static functions that find the object through the
 * context, call the callable and convert its result to a double. A Python exception is set aside
 * and the native work is left by throwing Cancellation. saved_form and load_objective are the two
 * ends of pickling, and both use a (value, delta) pair.
 */
#include "python/custom_objectives.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/failure.h"
#include "problem/custom_objective.h"
#include "problem/evaluation.h"
#include "python/errors.h"
#include "python/interpreter_exit.h"
#include "python/interpreter_lock.h"
#include "python/jit_callbacks.h"
#include "python/native_callback.h"
#include "python/object_model.h"
#include "python/state_view.h"

namespace vornik::py {

// custom_evaluation reads these parameters by position, 0 for n up to 3 for user_data, so the
// order here and the indexes there must agree.
const MethodSignature kCustom{
    "Evaluation.custom()",
    {{"n", "_Int"},
     {"value", "_Callback"},
     {"delta", "Optional[_Callback]", true, true},
     {"user_data", "Any", true, true}},
    "Evaluation",
    "Your own objective over states of size n: value(state) -> float and, optionally,\n"
    "delta(state, kind, i, j) -> float (new minus old), as Python callables (called\n"
    "with the interpreter lock) or native callbacks (LowLevelCallable, numba cfunc,\n"
    "ctypes or cffi function pointers; called without it, user_data their last\n"
    "argument)."};

namespace {

// Drops what `owned` holds under the interpreter lock, wherever the last copy
// of an evaluation goes; once the interpreter is gone it is left as it is.
template <class T>
void let_go(std::optional<T>& owned) {
  if (!owned) return;
  if (!Py_IsInitialized()) {
    (void)new T(std::move(*owned));  // nothing may be released any more
    // The heap copy is never deleted, so its references are never dropped; this only destroys the
    // moved-from shell.
    owned.reset();
    return;
  }
  // Dropping a reference can run Python code, so the lock has to be held before the reset and
  // until it is done.
  const HeldInterpreter held;
  owned.reset();
}

// A callback's result as a double: a float, an int or anything with
// __float__ or __index__; NaN and infinities included.
double real_result(PyObject* result, PyObject* callback, const char* role) {
  // The common case, an exact float, is read directly and needs no error check.
  if (PyFloat_CheckExact(result)) return PyFloat_AS_DOUBLE(result);
  const double d = PyFloat_AsDouble(result);
  // -1.0 is both a valid result and the error mark, so only a pending exception tells them apart:
  // a callback that returns the int -1 passes here.
  if (!(d == -1.0 && PyErr_Occurred())) return d;
  // Only a TypeError is reworded below. Others, such as the OverflowError for an int too large for
  // a double or whatever a __float__ raised, go on unchanged.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_error_already_set();
  // The %R fields below run repr code, which must not start with an exception pending.
  PyErr_Clear();
  PyErr_Format(PyExc_TypeError,
               "Evaluation.custom: the '%s' callback %R returned %.200R (of type '%s'), not a "
               "real number",
               role, callback, result, Py_TYPE(result)->tp_name);
  throw_error_already_set();
}

// Returns a new reference, or null with the Python error set; the callers wrap it in Ref::check,
// which turns null into an exception.
template <class... Args>
PyObject* call_with(PyObject* callable, Args*... args) {
#ifdef PYPY_VERSION
  return PyObject_CallFunctionObjArgs(callable, args..., nullptr);
#else
  // The first slot is spare. The offset flag lets the callee overwrite it for the length of the
  // call, for instance to put a bound method's self before the arguments without copying them. A
  // delta call has four arguments in five slots and passes 4 as the count.
  PyObject* vector[] = {nullptr, args...};
  return PyObject_Vectorcall(callable, vector + 1, sizeof...(args) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                             nullptr);
#endif
}

// A callback that raised ends the native work with its own exception: it is
// set aside for the call's boundary, and the work stops as on Ctrl-C.
[[noreturn]] void stop_with_current_error() {
  // Needs the interpreter lock and a pending Python exception. Callers therefore declare their
  // lock holder outside the try block, so that it is still held in the catch handler.
  set_aside_current_error();
  throw Cancellation();
}

// Raised by a cffi-wrapped callback of this thread that failed.
thread_local std::uint8_t t_jit_failed = 0;

// The base class keeps `this` as the context of both callbacks, so an object must stay where it
// was built; make_shared constructs it in place. A null delta function is passed on when there is
// no delta callable.
class PythonObjective final : public CustomObjective {
 public:
  // The base is initialised before owned_, so `delta` is tested here before it is moved from.
  PythonObjective(Ref value, Ref delta)
      : CustomObjective(call_value, this, delta ? call_delta : nullptr, this),
        owned_(Owned{std::move(value), std::move(delta), {}, {}}) {}
  // Over cffi callbacks that wrap the same callables (PyPy).
  PythonObjective(Ref value, Ref delta, JitCallbacks jit)
      : CustomObjective(call_jit_value, this, jit.delta ? call_jit_delta : nullptr, this),
        jit_value_(jit.value),
        jit_delta_(jit.delta),
        owned_(Owned{std::move(value), std::move(delta), {}, std::move(jit)}) {}
  // Members are destroyed after this body, when no lock is held, so the Python references have to
  // go here.
  ~PythonObjective() override { let_go(owned_); }

  // pickle.dumps((value, delta)), delta None when absent.
  std::string saved_form() const override {
    const HeldInterpreter held;
    try {
      Ref pickle = Ref::check(PyImport_ImportModule("pickle"));
      PyObject* delta = owned_->delta ? owned_->delta.get() : Py_None;
      // The outer parentheses of the format are the argument tuple and the inner ones build the
      // pair, so dumps gets one argument, (value, delta).
      Ref saved = Ref::check(
          PyObject_CallMethod(pickle.get(), "dumps", "((OO))", owned_->value.get(), delta));
      if (!PyBytes_Check(saved.get())) throw InternalFailure("pickle.dumps returned no bytes");
      // The size is passed because pickle data may contain zero bytes, at which a plain C string
      // would end.
      return std::string(PyBytes_AS_STRING(saved.get()),
                         static_cast<std::size_t>(PyBytes_GET_SIZE(saved.get())));
    } catch (const ErrorAlreadySet&) {
      stop_with_current_error();
    }
  }

 private:
  // What has to be released under the interpreter lock sits in one struct, so that let_go can drop
  // it all with one reset.
  struct Owned {
    Ref value, delta;
    StateViews views;
    std::optional<JitCallbacks> jit;
  };

  // A cffi callback takes the interpreter lock itself, as PyPy's JIT
  // expects; only a failed call needs it here.
  static double call_jit_value(const std::uint32_t* state, std::uint32_t n, void* context) {
    auto& self = *static_cast<PythonObjective*>(context);
    double result;
    {
      // The scope closes before the NaN check, since stop_if_jit_failed takes the lock for itself.
      const LockTakingCall call;
      result = self.jit_value_(state, n, &t_jit_failed);
    }
    // True only for NaN, so an ordinary result costs no look at the failure flags.
    if (result != result) self.stop_if_jit_failed();
    return result;
  }

  static double call_jit_delta(const std::uint32_t* state, std::uint32_t n, std::uint32_t kind,
                               std::uint32_t i, std::uint32_t j, void* context) {
    auto& self = *static_cast<PythonObjective*>(context);
    double result;
    {
      const LockTakingCall call;
      result = self.jit_delta_(state, n, kind, i, j, &t_jit_failed);
    }
    if (result != result) self.stop_if_jit_failed();
    return result;
  }

  // A NaN is a failure when the wrapper said so (or an exception raised at
  // a wrapper's edge, in some thread, waits).
  void stop_if_jit_failed() const {
    // With neither mark set, the NaN is the callback's own result and is returned as a value,
    // without taking the lock.
    if (t_jit_failed == 0 && jit_edge_failures.load(std::memory_order_relaxed) == 0) return;
    // Cleared so that a later, genuine NaN on this thread is not taken for a failure.
    t_jit_failed = 0;
    const CallbackLock held;
    // Stays true if restore_jit_error throws, because a Python error is then set and must stop the
    // work too. If it returns false, the NaN stands as the result.
    bool failed = true;
    try {
      failed = restore_jit_error(*owned_->jit);
    } catch (const ErrorAlreadySet&) {
    }
    if (failed) stop_with_current_error();
  }

  static double call_value(const std::uint32_t* state, std::uint32_t n, void* context) {
    auto& self = *static_cast<PythonObjective*>(context);
    const CallbackLock held;
    try {
      const ExitWatched watched;
      Owned& o = *self.owned_;
      Ref result;
      {
        // The view covers only the call, as `state` belongs to the native caller. The result is
        // declared outside the block so that it outlives the view and is converted after it has
        // ended.
        const LentView view(o.views, state, n);
        result = Ref::check(call_with(o.value.get(), view.get()));
      }
      return real_result(result.get(), o.value.get(), "value");
    } catch (const ErrorAlreadySet&) {
      stop_with_current_error();
    }
  }

  static double call_delta(const std::uint32_t* state, std::uint32_t n, std::uint32_t kind,
                           std::uint32_t i, std::uint32_t j, void* context) {
    auto& self = *static_cast<PythonObjective*>(context);
    const CallbackLock held;
    try {
      const ExitWatched watched;
      Owned& o = *self.owned_;
      Ref result;
      {
        const LentView view(o.views, state, n);
        // Each call makes new Python ints for kind, i and j; a failed allocation throws through
        // Ref::check and ends in the handler below.
        Ref k = Ref::check(PyLong_FromUnsignedLong(kind));
        Ref first = Ref::check(PyLong_FromUnsignedLong(i));
        Ref second = Ref::check(PyLong_FromUnsignedLong(j));
        result =
            Ref::check(call_with(o.delta.get(), view.get(), k.get(), first.get(), second.get()));
      }
      return real_result(result.get(), o.delta.get(), "delta");
    } catch (const ErrorAlreadySet&) {
      stop_with_current_error();
    }
  }

  // Declared before owned_ on purpose: members are initialised in declaration order, and the cffi
  // constructor must read jit.value and jit.delta before owned_ moves from jit.
  ValueFn jit_value_ = nullptr;
  DeltaFn jit_delta_ = nullptr;
  std::optional<Owned> owned_;
};

// Over cffi callbacks where they are the fast way (PyPy), else through the
// C API.
std::shared_ptr<const CustomObjective> python_objective(PyObject* value, PyObject* delta) {
  std::optional<JitCallbacks> jit = jit_callbacks(value, delta);
  // The objective holds its own references, so the callables may be dropped by the caller. A
  // missing delta becomes an empty Ref, which the constructor tests as false.
  Ref v = Ref::borrow(value), d = delta != nullptr ? Ref::borrow(delta) : Ref();
  if (jit) return std::make_shared<PythonObjective>(std::move(v), std::move(d), std::move(*jit));
  return std::make_shared<PythonObjective>(std::move(v), std::move(d));
}

template <class Fn>
Fn function_cast(void* p) {
  // Standard C++ does not require a direct cast from an object pointer to a function pointer to
  // work, hence the step through an integer.
  return reinterpret_cast<Fn>(reinterpret_cast<std::uintptr_t>(p));
}

#ifdef PYPY_VERSION
// Under PyPy a ctypes or cffi function pointer may be a callback over a
// Python function, which takes the interpreter lock itself and waits forever
// for one its own thread holds (eval(), a run before its first check): each
// call goes through a scope that lets go of the lock when it is held.
struct NativeCalls {
  CustomObjective::ValueFn value;
  void* value_data;
  CustomObjective::DeltaFn delta;
  void* delta_data;

  // The context here is the NativeCalls object; the user's own data is taken from it and passed on
  // as the last argument.
  static double call_value(const std::uint32_t* state, std::uint32_t n, void* context) {
    const auto& self = *static_cast<const NativeCalls*>(context);
    const LockTakingCall call;
    return self.value(state, n, self.value_data);
  }
  static double call_delta(const std::uint32_t* state, std::uint32_t n, std::uint32_t kind,
                           std::uint32_t i, std::uint32_t j, void* context) {
    const auto& self = *static_cast<const NativeCalls*>(context);
    const LockTakingCall call;
    return self.delta(state, n, kind, i, j, self.delta_data);
  }
};
#endif

// Without PyPy the user's pointers go straight to the base class, so a call passes through no
// wrapper and no lock. owned_ holds the Python objects handed over in `keep` for as long as the
// pointers may be called.
class NativeObjective final : public CustomObjective {
 public:
#ifdef PYPY_VERSION
  NativeObjective(NativeCallback value, std::optional<NativeCallback> delta)
      : NativeObjective(std::make_unique<NativeCalls>(
                            NativeCalls{function_cast<ValueFn>(value.function), value.user_data,
                                        delta ? function_cast<DeltaFn>(delta->function) : nullptr,
                                        delta ? delta->user_data : nullptr}),
                        std::move(value.keep), delta ? std::move(delta->keep) : Ref()) {}
#else
  NativeObjective(NativeCallback value, std::optional<NativeCallback> delta)
      : CustomObjective(function_cast<ValueFn>(value.function), value.user_data,
                        delta ? function_cast<DeltaFn>(delta->function) : nullptr,
                        delta ? delta->user_data : nullptr),
        owned_(Owned{std::move(value.keep), delta ? std::move(delta->keep) : Ref()}) {}
#endif
  ~NativeObjective() override { let_go(owned_); }

  std::string saved_form() const override {
    const HeldInterpreter held;
    // The TypeError takes the same way out as a callback's exception: it is set aside and the work
    // is cancelled.
    PyErr_SetString(PyExc_TypeError,
                    "cannot pickle an Evaluation.custom over native callbacks: a function "
                    "pointer means nothing in another process; build the evaluation where it "
                    "is used (inside the task)");
    stop_with_current_error();
  }

 private:
  struct Owned {
    Ref value, delta;
  };
#ifdef PYPY_VERSION
  // The base takes the raw pointer before calls_ takes ownership. Moving the unique_ptr does not
  // move the object it points to, so the context stays valid.
  NativeObjective(std::unique_ptr<NativeCalls> calls, Ref value, Ref delta)
      : CustomObjective(NativeCalls::call_value, calls.get(),
                        calls->delta ? NativeCalls::call_delta : nullptr, calls.get()),
        calls_(std::move(calls)),
        owned_(Owned{std::move(value), std::move(delta)}) {}
  std::unique_ptr<NativeCalls> calls_;
#endif
  std::optional<Owned> owned_;
};

// Used once native_callback has found no native callback in the object, which is why the message
// lists both accepted kinds.
void require_callable(PyObject* o, const char* parameter) {
  if (PyCallable_Check(o)) return;
  PyErr_Format(PyExc_TypeError,
               "argument '%s': expected a Python callable or a native callback "
               "(scipy.LowLevelCallable, numba cfunc, ctypes or cffi function pointer), not '%s'",
               parameter, Py_TYPE(o)->tp_name);
  throw_error_already_set();
}

// The reverse of saved_form. The shape and the callables are checked before use, as unpickling can
// yield any object. value and delta are borrowed from the pair, and python_objective takes its own
// references before the pair goes.
std::shared_ptr<const CustomObjective> load_objective(std::string_view saved) {
  const HeldInterpreter held;
  try {
    Ref pickle = Ref::check(PyImport_ImportModule("pickle"));
    Ref bytes =
        Ref::check(PyBytes_FromStringAndSize(saved.data(), static_cast<Py_ssize_t>(saved.size())));
    Ref pair = Ref::check(PyObject_CallMethod(pickle.get(), "loads", "(O)", bytes.get()));
    if (!PyTuple_Check(pair.get()) || PyTuple_GET_SIZE(pair.get()) != 2)
      throw Rejection("the saved custom objective is not a (value, delta) pair");
    PyObject* value = PyTuple_GET_ITEM(pair.get(), 0);
    PyObject* delta = PyTuple_GET_ITEM(pair.get(), 1);
    if (!PyCallable_Check(value) || (delta != Py_None && !PyCallable_Check(delta)))
      throw Rejection("the saved custom objective holds an object that is not callable");
    return python_objective(value, delta == Py_None ? nullptr : delta);
  } catch (const ErrorAlreadySet&) {
    stop_with_current_error();
  }
}

}  // namespace

PyObject* custom_evaluation(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kCustom, args, kwargs);
    const std::uint32_t n = a.to_index(0);
    PyObject* value = a.raw(0 + 1);
    // An explicit None counts as omitted here, as it does for user_data.
    PyObject* delta = a.present(2) ? a.raw(2) : nullptr;
    PyObject* user_data = a.present(3) ? a.raw(3) : nullptr;
    std::optional<NativeCallback> native_value =
        native_callback(value, user_data, CallbackRole::Value, "value");
    std::optional<NativeCallback> native_delta;
    if (delta != nullptr)
      native_delta = native_callback(delta, user_data, CallbackRole::Delta, "delta");
    // A missing delta is never a mix. With a native value and a Python delta, has_value gives true
    // and false, and the call is refused.
    const bool mixed = delta != nullptr && native_value.has_value() != native_delta.has_value();
    if (mixed) {
      PyErr_SetString(PyExc_TypeError,
                      "Evaluation.custom: 'value' and 'delta' must both be Python callables or "
                      "both native callbacks");
      throw_error_already_set();
    }
    if (native_value)
      return wrap(kEvaluation,
                  Evaluation::custom(n, std::make_shared<NativeObjective>(
                                            std::move(*native_value), std::move(native_delta))));
    // Only Python callables get this far, and they have no argument through which user data could
    // reach them.
    if (user_data != nullptr) {
      PyErr_SetString(PyExc_TypeError,
                      "argument 'user_data': only native callbacks take user data (a Python "
                      "callable can capture what it needs)");
      throw_error_already_set();
    }
    require_callable(value, "value");
    if (delta != nullptr) require_callable(delta, "delta");
    return wrap(kEvaluation, Evaluation::custom(n, python_objective(value, delta)));
  });
}

// The qualified name selects the function in vornik that takes the loader, not this one of the
// same name.
void install_custom_objective_loader() { vornik::install_custom_objective_loader(load_objective); }

}  // namespace vornik::py
