/*
 * Translates C++ exceptions into Python's error indicator and holds Python errors aside while
 * other code runs. At the call boundary a catch-all handler calls
 * set_error_from_current_exception, which rethrows the exception in flight and sets an error by
 * its type. PendingError owns the three parts of a fetched error until they are put back.
 * Everything here uses the Python C API, so the interpreter lock must be held.
 */
#include "python/errors.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "common/failure.h"
#include "python/interpreter_lock.h"

namespace vornik::py {
namespace {

// Used for an IoError without a filename. That path sets a plain message, so the class is chosen
// here: ENOENT gives FileNotFoundError, an unlisted errno plain OSError.
PyObject* os_error_class(int err) {
  switch (err) {
    case ENOENT:
      return PyExc_FileNotFoundError;
    case EACCES:
    case EPERM:
      return PyExc_PermissionError;
    case EEXIST:
      return PyExc_FileExistsError;
    case EINTR:
      return PyExc_InterruptedError;
    case EAGAIN:
    case EALREADY:
    case EINPROGRESS:
      return PyExc_BlockingIOError;
    case EPIPE:
    case ESHUTDOWN:
      return PyExc_BrokenPipeError;
    case ETIMEDOUT:
      return PyExc_TimeoutError;
    case ECONNABORTED:
      return PyExc_ConnectionAbortedError;
    case ECONNRESET:
      return PyExc_ConnectionResetError;
    case ECONNREFUSED:
      return PyExc_ConnectionRefusedError;
    default:
      return PyExc_OSError;
  }
}

// Bytes that are not UTF-8 become replacement characters, so a decoding error cannot displace the
// message. If building the string fails, that call's own error stays set.
void set_text(PyObject* type, const char* text) {
  Ref message =
      Ref::steal(PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace"));
  if (!message) return;
  PyErr_SetObject(type, message.get());
}

Ref decode(const std::string& text) {
  return Ref::steal(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// OSError(errno, text, filename): OSError itself picks the subclass that
// belongs to the errno and sets the errno, strerror and filename attributes.
void set_os_error_with_filename(int err, const std::string& text, const std::string& filename) {
  // Each early return below leaves the error of the call that failed, so the caller still finds
  // one set.
  Ref number = Ref::steal(PyLong_FromLong(err));
  if (!number) return;
  Ref message = decode(text);
  if (!message) return;
  Ref name = decode(filename);
  if (!name) return;
  Ref args = Ref::steal(PyTuple_Pack(3, number.get(), message.get(), name.get()));
  if (!args) return;
  Ref exc = Ref::steal(PyObject_Call(PyExc_OSError, args.get(), nullptr));
  if (!exc) return;
  // The type is read back from the instance: for ENOENT the call to OSError returned a
  // FileNotFoundError.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), exc.get());
}

}  // namespace

PyObject* internal_failure_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) {
    // On failure the static stays null and the next call tries again; on success its reference is
    // kept for good.
    type = PyErr_NewExceptionWithDoc(
        "vornik.InternalFailure",
        "A failed consistency check inside vornik. Derived from BaseException, so "
        "'except Exception' does not catch it.",
        PyExc_BaseException, nullptr);
  }
  return type;
}

void set_internal_failure(const char* text) {
  PyObject* type = internal_failure_type();
  if (type == nullptr) return;
  set_text(type, text);
}

void set_error_from_current_exception() {
  try {
    // Handlers are tried in order, so the std::exception one must stay after the specific ones,
    // such as std::bad_alloc, which it would otherwise swallow.
    throw;
  } catch (const ErrorAlreadySet&) {
    if (!PyErr_Occurred()) set_internal_failure("a Python error was lost");
  } catch (const Cancellation&) {
    // The run watch restores a run's reason before this point is reached; a
    // wait for a handle that a signal ended left its reason aside.
    if (!PyErr_Occurred() && !restore_wait_interruption())
      set_internal_failure("a run was cancelled without a reason");
  } catch (const Rejection& e) {
    set_text(PyExc_ValueError, e.what());
  } catch (const LockOrderRefusal& e) {
    set_text(PyExc_RuntimeError, e.what());
  } catch (const FormatError& e) {
    set_text(PyExc_ValueError, e.what());
  } catch (const IoError& e) {
    if (e.has_filename()) {
      set_os_error_with_filename(e.os_errno(), e.what(), e.filename());
      return;
    }
    set_text(os_error_class(e.os_errno()), e.what());
  } catch (const InternalFailure& e) {
    set_internal_failure(e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    set_internal_failure(e.what());
  } catch (...) {
    set_internal_failure("unknown internal failure");
  }
}

PendingError PendingError::fetch() {
  PyObject *type, *value, *traceback;
  // Clears the indicator and hands over three owned references, all null when no error was set.
  PyErr_Fetch(&type, &value, &traceback);
  PendingError e;
  e.type_ = Ref::steal(type);
  e.value_ = Ref::steal(value);
  e.traceback_ = Ref::steal(traceback);
  return e;
}

void PendingError::restore() {
  // Gives the references away, leaving this object empty; restoring an empty one clears the
  // indicator.
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

void PendingError::normalize() {
  PyObject *type = type_.release(), *value = value_.release(), *traceback = traceback_.release();
  // A fetched value may be null or a bare argument instead of an exception instance; a context can
  // be attached to instances only.
  PyErr_NormalizeException(&type, &value, &traceback);
  type_ = Ref::steal(type);
  value_ = Ref::steal(value);
  traceback_ = Ref::steal(traceback);
}

void PendingError::restore_as_context() {
  if (!type_) return;
  if (!PyErr_Occurred()) {
    restore();
    return;
  }
  PendingError outer = fetch();
  outer.normalize();
  normalize();
  // Normalizing does not attach the traceback to the value, and the context link carries the value
  // alone.
  if (value_ && traceback_) PyException_SetTraceback(value_.get(), traceback_.get());
  // PyException_SetContext takes over the reference it is given.
  if (outer.value_ && value_ && outer.value_.get() != value_.get())
    PyException_SetContext(outer.value_.get(), value_.release());
  outer.restore();
}

}  // namespace vornik::py
