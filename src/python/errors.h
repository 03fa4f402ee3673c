// How failures reach Python: the internal-failure exception class and the
// translation of core exceptions at the call boundary.
#pragma once

#include "python/py_ref.h"

namespace vornik::py {

// The internal-failure exception class (derived from BaseException), created
// once on first need. Returns a borrowed reference or NULL with an error set.
PyObject* internal_failure_type();

void set_internal_failure(const char* text);

// Sets the Python exception for the C++ exception being handled. Call only
// inside a catch block.
void set_error_from_current_exception();

// Runs `body` (which returns a new reference or NULL) and turns any C++
// exception into the matching Python exception.
template <class F>
PyObject* guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

}  // namespace vornik::py
