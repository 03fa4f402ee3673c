#include "python/object_model.h"

#include <string>

namespace vornik::py {
namespace {

PyTypeObject* g_classes[kClassCount] = {};

PyObject* refuse_construction(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

// Instances carry no attributes. CPython already refuses without an instance
// dictionary; PyPy's emulation needs the refusal spelled out.
int refuse_setattr(PyObject* self, PyObject* name, PyObject*) {
  PyErr_Format(PyExc_AttributeError, "'%s' object attribute '%U' is read-only",
               Py_TYPE(self)->tp_name, name);
  return -1;
}

#ifdef PYPY_VERSION
// PyPy's emulation does not honour a missing base-type flag, so refuse
// subclassing where the subclass is created.
PyObject* refuse_subclass(PyObject* cls, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "type '%s' is not an acceptable base type",
               reinterpret_cast<PyTypeObject*>(cls)->tp_name);
  return nullptr;
}
#endif

}  // namespace

PyTypeObject* class_object(ClassId id) { return g_classes[id]; }

PyTypeObject* create_class(const char* name, const char* doc, PyMethodDef* methods,
                           destructor dealloc) {
#ifdef PYPY_VERSION
  // Append the subclass hook to a copy of the method table.
  std::size_t count = 0;
  while (methods[count].ml_name != nullptr) ++count;
  auto* table = new PyMethodDef[count + 2];
  for (std::size_t k = 0; k < count; ++k) table[k] = methods[k];
  table[count] = PyMethodDef{"__init_subclass__", method_cast(refuse_subclass),
                             METH_VARARGS | METH_KEYWORDS | METH_CLASS, nullptr};
  table[count + 1] = PyMethodDef{nullptr, nullptr, 0, nullptr};
  methods = table;
#endif
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
      {Py_tp_setattro, reinterpret_cast<void*>(refuse_setattr)},
      {Py_tp_methods, methods},
      {Py_tp_doc, const_cast<char*>(doc)},
      {0, nullptr},
  };
#ifdef PYPY_VERSION
  const char* qualified_name = name;
#else
  // CPython warns about a class created without a module part, so create it
  // as vornik.<name> and then give it back its bare name.
  static std::string names[kClassCount];
  static int used = 0;
  std::string& stored = names[used++ % kClassCount];
  stored = std::string("vornik.") + name;
  const char* qualified_name = stored.c_str();
#endif
  PyType_Spec type_shape = {qualified_name, static_cast<int>(sizeof(Wrapper<void>)), 0,
                            Py_TPFLAGS_DEFAULT, slots};
  Ref type = Ref::steal(PyType_FromSpec(&type_shape));
  if (!type) return nullptr;
#ifndef PYPY_VERSION
  Ref bare = Ref::steal(PyUnicode_FromString(name));
  if (!bare || PyObject_SetAttrString(type.get(), "__name__", bare.get()) < 0) return nullptr;
#endif
  return reinterpret_cast<PyTypeObject*>(type.release());
}

void register_class(ClassId id, PyTypeObject* type) { g_classes[id] = type; }

}  // namespace vornik::py
