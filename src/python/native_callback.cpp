/*
 * Turns a Python object that stands for a compiled function into a raw function address, a user
 * data pointer and a reference that keeps both valid. native_callback picks the signature text for
 * the role, passes it with the object to the embedded Python script, and unpacks the tuple that
 * comes back. The script is compiled on first use and its function kept in a static, which relies
 * on the interpreter lock being held. Signatures are compared as plain text, so the wanted strings
 * here and the script's normalised spelling must agree character for character. Failures leave
 * through throw_error_already_set.
 */
#include "python/native_callback.h"

#include <string>

#include "python/errors.h"

namespace vornik::py {
namespace {

// The recognition itself is introspection of foreign objects (ctypes, cffi,
// numba and scipy types), plainest in Python: this module, compiled once.
// recognise() returns None for an object of no native kind, else
// (function, user_data, keep): function an int address or a PyCapsule
// (whose context is its own user data), user_data None, an int address or a
// PyCapsule.
constexpr const char* kRecogniser = R"PY(
import re

def _normal(text):
    text = re.sub(r"\bconst\b", " ", text)
    text = re.sub(r"\bunsigned\s+int\b", "uint32_t", text)
    text = re.sub(r"\b(uint|unsigned|npy_uint32)\b", "uint32_t", text)
    return "".join(text.split())

def _ctypes_names(f):
    import ctypes
    def name(t):
        if t is None:
            return "void"
        if t is ctypes.c_void_p:
            return "void*"
        if t is ctypes.c_double:
            return "double"
        if t is ctypes.c_uint32:
            return "uint32_t"
        if hasattr(t, "_type_") and isinstance(t._type_, type):
            return name(t._type_) + "*"
        return getattr(t, "__name__", repr(t))
    args = f.argtypes
    shown = "?" if args is None else ",".join(name(a) for a in args)
    return name(f.restype) + "(" + shown + ")"

def _cffi_names(ctype):
    return _normal(ctype.result.cname) + "(" + ",".join(_normal(a.cname) for a in ctype.args) + ")"

def _refuse(parameter, got, expected):
    raise TypeError(
        "argument '%s': a native callback must have the C signature %s, not %s"
        % (parameter, expected, got))

def _pointer(data, parameter):
    if data is None:
        return None
    if isinstance(data, int) and not isinstance(data, bool):
        return data
    if type(data).__name__ == "PyCapsule":
        return data
    module = type(data).__module__
    if module == "_cffi_backend":
        import _cffi_backend as b
        return int(b.cast(b.new_primitive_type("uintptr_t"), data))
    import ctypes
    if isinstance(data, (ctypes._Pointer, ctypes.c_void_p, ctypes.Array, ctypes._SimpleCData)):
        if isinstance(data, ctypes.c_void_p):
            return data.value or 0
        if isinstance(data, ctypes._Pointer):
            return ctypes.cast(data, ctypes.c_void_p).value or 0
        return ctypes.addressof(data)
    raise TypeError(
        "argument 'user_data': expected an int address, a ctypes or cffi pointer, "
        "a PyCapsule or None, not '%s'" % type(data).__name__)

def recognise(callback, user_data, wanted, expected, parameter):
    kind = type(callback)
    if kind.__name__ == "LowLevelCallable" and isinstance(callback, tuple):
        got = _normal(callback.signature)
        if got != wanted:
            _refuse(parameter, callback.signature, expected)
        if user_data is not None:
            raise TypeError(
                "argument 'user_data': a LowLevelCallable carries its own user data")
        return (tuple.__getitem__(callback, 0), None, (callback,))
    keep = (callback, user_data)
    if kind.__name__ == "CFunc" and hasattr(callback, "ctypes") and hasattr(callback, "address"):
        callback = callback.ctypes
        kind = type(callback)
    import ctypes
    if isinstance(callback, ctypes._CFuncPtr):
        got = _ctypes_names(callback)
        if got != wanted:
            _refuse(parameter, got, expected)
        address = ctypes.cast(callback, ctypes.c_void_p).value
        return (address, _pointer(user_data, parameter), keep + (callback,))
    if kind.__module__ == "_cffi_backend":
        import _cffi_backend as b
        ctype = b.typeof(callback)
        if ctype.kind == "pointer" and ctype.item.kind == "function":
            ctype = ctype.item
        if ctype.kind != "function":
            _refuse(parameter, ctype.cname, expected)
        got = _cffi_names(ctype)
        if got != wanted:
            _refuse(parameter, ctype.cname, expected)
        address = int(b.cast(b.new_primitive_type("uintptr_t"), callback))
        return (address, _pointer(user_data, parameter), keep)
    return None
)PY";

// Returns a borrowed pointer to the script's recognise function. The static is set only after
// every step has succeeded, so a failed first call is tried afresh by the next one.
PyObject* recogniser() {
  static PyObject* function = nullptr;  // kept for the process
  if (function != nullptr) return function;
  Ref globals = Ref::check(PyDict_New());
  // The script finds isinstance, its import machinery and the other builtins through this entry of
  // its globals.
  if (PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) < 0)
    throw_error_already_set();
  Ref code = Ref::check(Py_CompileString(kRecogniser, "<vornik native callbacks>", Py_file_input));
  // One dictionary serves as globals and locals, so the functions the script defines land where
  // they look each other up: recognise has to find _normal, _pointer and _refuse there.
  Ref done = Ref::check(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
  PyObject* found = PyDict_GetItemString(globals.get(), "recognise");
  if (found == nullptr) throw_error_already_set();
  // The lookup only borrows from the dictionary, which loses its Ref on return. This reference
  // keeps the function alive, and the function in turn keeps its globals.
  Py_INCREF(found);
  function = found;
  return function;
}

// Reads the two forms in which the script hands over an address: a PyCapsule or an int.
void* address_of(PyObject* o) {
  if (PyCapsule_CheckExact(o)) {
    // The capsule's own name is passed back to it, so the name check of PyCapsule_GetPointer
    // accepts a capsule of whatever name.
    void* p = PyCapsule_GetPointer(o, PyCapsule_GetName(o));
    if (p == nullptr && PyErr_Occurred()) throw_error_already_set();
    return p;
  }
  void* p = PyLong_AsVoidPtr(o);
  // Null is both the error result and the honest value of the int 0, so only a pending error tells
  // them apart. A user data address of 0 is accepted this way.
  if (p == nullptr && PyErr_Occurred()) throw_error_already_set();
  return p;
}

}  // namespace

// The readable form, for error messages only. The comparison uses the bare form in
// native_callback, so a change to a role's signature has to be made in both.
const char* callback_signature(CallbackRole role) {
  return role == CallbackRole::Value
             ? "double value(const uint32_t *state, uint32_t n, void *user_data)"
             : "double delta(const uint32_t *state, uint32_t n, uint32_t kind, uint32_t i, "
               "uint32_t j, void *user_data)";
}

std::optional<NativeCallback> native_callback(PyObject* callback, PyObject* user_data,
                                              CallbackRole role, const char* parameter) {
  // Written as _normal leaves a signature: no const, no spaces, and each unsigned int spelling as
  // uint32_t. For example "double (const unsigned int *, uint, void *)" becomes
  // "double(uint32_t*,uint32_t,void*)", which matches the Value role.
  const char* wanted = role == CallbackRole::Value
                           ? "double(uint32_t*,uint32_t,void*)"
                           : "double(uint32_t*,uint32_t,uint32_t,uint32_t,uint32_t,void*)";
  // A NULL user_data is passed as None, since the "O" format needs a real object.
  Ref found = Ref::check(PyObject_CallFunction(recogniser(), "OOsss", callback,
                                               user_data ? user_data : Py_None, wanted,
                                               callback_signature(role), parameter));
  // None means only that the object is of no native kind. A native kind with the wrong signature
  // has already raised its TypeError inside the script.
  if (found.get() == Py_None) return std::nullopt;
  // Both items are borrowed from the tuple and stay valid as long as found holds it.
  PyObject* function = PyTuple_GET_ITEM(found.get(), 0);
  PyObject* data = PyTuple_GET_ITEM(found.get(), 1);
  NativeCallback c;
  c.function = address_of(function);
  // A null cffi function pointer arrives as the int 0, which address_of accepts, so it is refused
  // here before anything can call it.
  if (c.function == nullptr) {
    PyErr_Format(PyExc_TypeError, "argument '%s': the native callback is a null pointer",
                 parameter);
    throw_error_already_set();
  }
  // Explicit user data comes first. A LowLevelCallable yields None here and a capsule as its
  // function, and that capsule's context is its user data. In the remaining case, an int address
  // with None, the pointer stays null.
  if (data != Py_None) {
    c.user_data = address_of(data);
  } else if (PyCapsule_CheckExact(function)) {
    c.user_data = PyCapsule_GetContext(function);
  }
  // Keeping the whole tuple holds the capsules and the script's third item, which contains the
  // callback and any user data object. The raw pointers are good only while this reference lives.
  c.keep = found;
  return c;
}

}  // namespace vornik::py
