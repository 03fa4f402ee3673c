// Python callables of a custom evaluation as cffi callbacks, under PyPy: a
// call from native code through its C-API emulation costs about a
// microsecond, one through a cffi callback is compiled by its JIT along with
// the callable. The wrappers give the callable the same read-only state view
// and result checks as the C-API path. An exception is kept by the wrapper,
// by thread, until the native side raises it: the call returns NaN and sets
// the flag it was given as its last argument (or, raised where the flag is
// out of reach, counts itself in jit_edge_failures).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "problem/custom_objective.h"
#include "python/py_ref.h"

namespace vornik::py {

struct JitCallbacks {
  // The last argument of either is a std::uint8_t* failure flag.
  CustomObjective::ValueFn value = nullptr;
  CustomObjective::DeltaFn delta = nullptr;  // null without a delta callable
  // The wrappers, the cffi callbacks and the kept exceptions.
  Ref keep;
};

// Exceptions kept that set no flag, in every thread; written with the
// interpreter lock held, read without it.
extern std::atomic<std::uint32_t> jit_edge_failures;

// The callables (delta may be NULL) as cffi callbacks; nullopt when this is
// not PyPy or cffi cannot be imported. Interpreter lock held.
std::optional<JitCallbacks> jit_callbacks(PyObject* value, PyObject* delta);

// Makes the exception kept for this thread the current error and returns
// true; false when there is none. Interpreter lock held.
bool restore_jit_error(const JitCallbacks& callbacks);

}  // namespace vornik::py
