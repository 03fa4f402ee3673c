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

// A Python error taken out of the thread's error indicator and held until it
// is put back: the reason a run stopped survives the run's unwinding.
class PendingError {
 public:
  // Takes the current error (none: an empty PendingError).
  static PendingError fetch();
  explicit operator bool() const { return static_cast<bool>(type_); }
  // Sets it as the current error.
  void restore();
  // Sets it as the context of the error now set, which wins; with no error
  // set, restores it.
  void restore_as_context();

 private:
  void normalize();
  Ref type_, value_, traceback_;
};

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
