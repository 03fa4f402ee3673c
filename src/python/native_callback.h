// Recognising a native callback among the objects a user may hand a custom
// evaluation: scipy.LowLevelCallable, a numba cfunc, a ctypes function
// pointer or a cffi function pointer, each checked against the C signature
// the library calls it with.
#pragma once

#include <optional>

#include "python/py_ref.h"

namespace vornik::py {

enum class CallbackRole { Value, Delta };

// The C signature of a role, as the TypeError of a wrong one shows it.
const char* callback_signature(CallbackRole role);

struct NativeCallback {
  void* function = nullptr;
  // The pointer the function is given as its last argument.
  void* user_data = nullptr;
  // What keeps the function and the user data valid.
  Ref keep;
};

// The native function `callback` stands for, with `user_data` (an int
// address, a ctypes or cffi pointer, a PyCapsule, or None; borrowed, may be
// NULL) as its last argument; nullopt when `callback` is none of the native
// kinds. A native kind with the wrong signature, or user data that is not a
// pointer, is a TypeError naming `parameter`. Interpreter lock held.
std::optional<NativeCallback> native_callback(PyObject* callback, PyObject* user_data,
                                              CallbackRole role, const char* parameter);

}  // namespace vornik::py
