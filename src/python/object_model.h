// The seven classes as Python objects: each wraps one native value or handle,
// has no constructor, no instance dictionary, no weak references and cannot
// be subclassed. Instances come only from the classes' static methods.
#pragma once

#include <new>
#include <utility>

#include "python/args.h"
#include "python/py_ref.h"

namespace vornik::py {

enum ClassId {
  kLocalSearch,
  kProblem,
  kTermination,
  kIterationsPerTemp,
  kCooling,
  kEvaluation,
  kMoveType,
  kClassCount
};

// The class objects, created at module initialisation (borrowed).
PyTypeObject* class_object(ClassId id);

template <class T>
struct Wrapper {
  PyObject_HEAD T* value;
};

// Builds a class from its name, doc and method table; NULL with an error set.
PyTypeObject* create_class(const char* name, const char* doc, PyMethodDef* methods,
                           destructor dealloc);
void register_class(ClassId id, PyTypeObject* type);

template <class T>
void dealloc_wrapper(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<Wrapper<T>*>(self)->value;
  type->tp_free(self);
  Py_DECREF(type);
}

// A new instance of class `id` holding `value`.
template <class T>
PyObject* wrap(ClassId id, T value) {
  PyTypeObject* type = class_object(id);
  T* held = new T(std::move(value));
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) {
    delete held;
    return nullptr;
  }
  reinterpret_cast<Wrapper<T>*>(self)->value = held;
  return self;
}

template <class T>
T& unwrap(PyObject* self) {
  return *reinterpret_cast<Wrapper<T>*>(self)->value;
}

// The receiver of an instance method; a foreign object (reachable only through
// the class) raises TypeError naming the class.
template <class T>
T& receiver(PyObject* self, ClassId id) {
  PyTypeObject* type = class_object(id);
  if (self == nullptr || !PyObject_TypeCheck(self, type)) throw_cannot_convert(self, type->tp_name);
  return unwrap<T>(self);
}

// Casts for method tables.
template <class F>
PyCFunction method_cast(F* f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

inline PyObject* none() { Py_RETURN_NONE; }

// Method tables of each class, defined in the class's own file.
PyMethodDef* local_search_methods();
PyMethodDef* problem_methods();
PyMethodDef* termination_methods();
PyMethodDef* iter_temp_methods();
PyMethodDef* cooling_methods();
PyMethodDef* evaluation_methods();
PyMethodDef* move_type_methods();
void dealloc_local_search(PyObject*);
void dealloc_problem(PyObject*);
void dealloc_termination(PyObject*);
void dealloc_iter_temp(PyObject*);
void dealloc_cooling(PyObject*);
void dealloc_evaluation(PyObject*);
void dealloc_move_type(PyObject*);

// The module function benchmark.
PyMethodDef* benchmark_def();

}  // namespace vornik::py
