/*
 * Tells numpy's dates, durations and raw records from numbers by walking a type's base chain and
 * comparing type names. One check looks at a scalar's own type, the other at the element type that
 * an array's dtype reports.
 */
#include "python/numpy_non_numbers.h"

#include <cstring>

namespace vornik::py {

bool is_numpy_non_number(PyObject* obj) {
  for (PyTypeObject* t = Py_TYPE(obj); t != nullptr; t = t->tp_base) {
    const char* name = t->tp_name;
    if (std::strncmp(name, "numpy.", 6) != 0) continue;
    name += 6;
    if (std::strcmp(name, "datetime64") == 0 || std::strcmp(name, "timedelta64") == 0 ||
        std::strcmp(name, "void") == 0)
      return true;
  }
  return false;
}

namespace {

bool is_numpy_array(PyObject* obj) {
  for (PyTypeObject* t = Py_TYPE(obj); t != nullptr; t = t->tp_base)
    if (std::strcmp(t->tp_name, "numpy.ndarray") == 0) return true;
  return false;
}

}  // namespace

const char* numpy_time_array_type(PyObject* obj) {
  if (!is_numpy_array(obj)) return nullptr;
  Ref dtype = Ref::check(PyObject_GetAttrString(obj, "dtype"));
  Ref scalar = Ref::check(PyObject_GetAttrString(dtype.get(), "type"));
  if (!PyType_Check(scalar.get())) return nullptr;
  const char* name = reinterpret_cast<PyTypeObject*>(scalar.get())->tp_name;
  // Hands back the literal, not tp_name, so the result stays valid after the references taken
  // above are dropped.
  for (const char* time : {"numpy.datetime64", "numpy.timedelta64"})
    if (std::strcmp(name, time) == 0) return time;
  return nullptr;
}

}  // namespace vornik::py
