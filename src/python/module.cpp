// Module initialisation: the seven classes in order, then benchmark, then the
// solution-file functions, each also listed in __all__, then the unlisted
// _restore that pickles call. The
// module is created once per process.
#include "python/errors.h"
#include "python/interpreter_lock.h"
#include "python/interruptible.h"
#include "python/object_model.h"
#include "python/saving.h"
#include "python/signal_checks.h"
#include "python/solution_files.h"

namespace vornik::py {
namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "vornik", "", -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct ClassEntry {
  ClassId id;
  const char* name;
  PyMethodDef* (*methods)();
  destructor dealloc;
};

const ClassEntry kClasses[] = {
    {kLocalSearch, "LocalSearch", local_search_methods, dealloc_local_search},
    {kProblem, "Problem", problem_methods, dealloc_problem},
    {kTermination, "Termination", termination_methods, dealloc_termination},
    {kIterationsPerTemp, "IterationsPerTemp", iter_temp_methods, dealloc_iter_temp},
    {kCooling, "Cooling", cooling_methods, dealloc_cooling},
    {kEvaluation, "Evaluation", evaluation_methods, dealloc_evaluation},
    {kMoveType, "MoveType", move_type_methods, dealloc_move_type},
};

// Adds `value` under `name` and appends the name to __all__ (created by the
// first addition).
bool add_public(PyObject* module, const char* name, PyObject* value) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  Ref all_ref;
  if (all == nullptr) {
    PyErr_Clear();
    all_ref = Ref::steal(PyList_New(0));
    if (!all_ref || PyModule_AddObject(module, "__all__", Ref(all_ref).release()) < 0) return false;
  } else {
    all_ref = Ref::steal(all);
  }
  Ref text = Ref::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all_ref.get(), text.get()) < 0) return false;
  Py_INCREF(value);
  if (PyModule_AddObject(module, name, value) < 0) {
    Py_DECREF(value);
    return false;
  }
  return true;
}

void raise_class_failure(const char* name) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref cause = Ref::steal(value);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s", name);
  if (!cause) return;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyException_SetCause(value, cause.release());
  PyErr_Restore(type, value, traceback);
}

PyObject* create_module() {
  Ref module = Ref::steal(PyModule_Create(&g_module_def));
  if (!module) return nullptr;
  Ref name = Ref::steal(PyUnicode_FromString("vornik"));
  if (!name) return nullptr;
  // An empty docstring, spelled out: PyPy reads an empty m_doc as none.
  Ref doc = Ref::steal(PyUnicode_FromString(""));
  if (!doc || PyObject_SetAttrString(module.get(), "__doc__", doc.get()) < 0) return nullptr;
  for (const ClassEntry& entry : kClasses) {
    PyTypeObject* type = create_class(entry.name, entry.methods(), entry.dealloc);
    if (type == nullptr) {
      raise_class_failure(entry.name);
      return nullptr;
    }
    register_class(entry.id, type);  // the registry keeps this reference
    // The class keeps its bare name; __module__ says where it lives.
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "__module__", name.get()) < 0) {
      raise_class_failure(entry.name);
      return nullptr;
    }
    if (!add_public(module.get(), entry.name, reinterpret_cast<PyObject*>(type))) return nullptr;
  }
  Ref function = Ref::steal(PyCFunction_NewEx(benchmark_def(), nullptr, name.get()));
  if (!function || !add_public(module.get(), "benchmark", function.get())) return nullptr;
  for (PyMethodDef* def = solution_file_defs(); def->ml_name != nullptr; ++def) {
    Ref f = Ref::steal(PyCFunction_NewEx(def, nullptr, name.get()));
    if (!f || !add_public(module.get(), def->ml_name, f.get())) return nullptr;
  }
  // Not listed in __all__: results name it, so that they pickle.
  Ref solution = Ref::borrow(qaplib_solution_type());
  if (!solution || PyModule_AddObject(module.get(), "QaplibSolution", solution.get()) < 0)
    return nullptr;
  static_cast<void>(solution.release());  // the module took this reference
  if (PyModule_AddStringConstant(module.get(), "__version__", VORNIK_VERSION) < 0) return nullptr;
  // Not public: pickles name it to rebuild objects.
  if (!add_restore_function(module.get())) return nullptr;
  return module.release();
}

}  // namespace
}  // namespace vornik::py

PyMODINIT_FUNC PyInit_vornik() {
  static PyObject* module = nullptr;
  if (module == nullptr) {
    if (!vornik::py::init_signal_checks()) return nullptr;
    module = vornik::py::create_module();
    if (module == nullptr) return nullptr;
    vornik::py::install_interpreter_lock_hooks();
    vornik::py::install_interruption_hook();
  }
  Py_INCREF(module);
  return module;
}
