// Module initialisation: the seven classes in order, then benchmark, then the
// solution-file functions, each also listed in __all__, then the unlisted
// _restore that pickles call and _api that the stub is generated from. The
// module is created once per process.
#include "python/custom_objectives.h"
#include "python/errors.h"
#include "python/interpreter_exit.h"
#include "python/interpreter_lock.h"
#include "python/interruptible.h"
#include "python/object_model.h"
#include "python/saving.h"
#include "python/signal_checks.h"
#include "python/solution_files.h"
#include "python/state_view.h"
#include "python/surface_records.h"

namespace vornik::py {
namespace {

// The size of -1 tells the interpreter that the module keeps its state in C globals, so it does
// not support sub-interpreters. The method slot is null because create_module adds each function
// itself.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "vornik", "", -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// create_module walks these records in order, so their order is also that of the classes in
// __all__, and _api passes the same records on. Each record holds the function that returns the
// method table, not the table itself, so the tables are asked for only when the classes are
// created.
const std::vector<ClassRecord> kClasses = {
    {kLocalSearch, "LocalSearch",
     "A search algorithm bound to a shared Problem and its own copy of a Termination.",
     local_search_methods, dealloc_local_search},
    {kProblem, "Problem",
     "A permutation state with its move type and evaluation, shared by every holder.",
     problem_methods, dealloc_problem},
    {kTermination, "Termination", "A stopping criterion; searches keep their own copy.",
     termination_methods, dealloc_termination},
    {kIterationsPerTemp, "IterationsPerTemp",
     "The number of moves simulated annealing tries at each temperature.", iter_temp_methods,
     dealloc_iter_temp},
    {kCooling, "Cooling", "The geometric cooling factor of simulated annealing.", cooling_methods,
     dealloc_cooling},
    {kEvaluation, "Evaluation",
     "An objective function over permutations; problems keep their own copy.\n"
     "\n"
     "Every file reader lets go of the interpreter lock while it opens and reads (a\n"
     "FIFO may be fed by another thread) and hears Ctrl-C there; a line longer than\n"
     "64 MiB is a ValueError naming the file and the line. A file that cannot be\n"
     "opened raises the OSError of open() (errno and filename set, the empty name \"\"\n"
     "too); a table that the memory or the process's limits (RLIMIT_AS, RLIMIT_DATA)\n"
     "cannot hold is a ValueError with its size.",
     evaluation_methods, dealloc_evaluation},
    {kMoveType, "MoveType",
     "A neighbourhood with its own move generator; problems keep their own copy.",
     move_type_methods, dealloc_move_type},
};

// _api(): the records above for scripts/generate_stub.py.
PyObject* api(PyObject*, PyObject*) {
  // release() gives the result's reference to the interpreter, which owns what a method returns.
  return guarded([] {
    return surface_records(kClasses, {benchmark_def(), solution_file_defs()},
                           {&qaplib_solution_record()})
        .release();
  });
}

// Adds `value` under `name` and appends the name to __all__ (created by the
// first addition).
bool add_public(PyObject* module, const char* name, PyObject* value) {
  // A missing __all__ shows up as an error, which is cleared before the list is made. When it
  // exists, the call returns a new reference, which all_ref takes over.
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  Ref all_ref;
  if (all == nullptr) {
    PyErr_Clear();
    all_ref = Ref::steal(PyList_New(0));
    // PyModule_AddObject takes the reference it is given. The copy provides that one, so all_ref
    // still holds the list for the append below.
    if (!all_ref || PyModule_AddObject(module, "__all__", Ref(all_ref).release()) < 0) return false;
  } else {
    all_ref = Ref::steal(all);
  }
  Ref text = Ref::steal(PyUnicode_FromString(name));
  // The name is listed before the object is added. If the adding then fails, create_module gives
  // up the whole module, so no importer sees a name without its object.
  if (!text || PyList_Append(all_ref.get(), text.get()) < 0) return false;
  // PyModule_AddObject takes a reference on success only. The extra one is made for it here and
  // dropped again on failure, so the caller's own reference is untouched either way.
  Py_INCREF(value);
  if (PyModule_AddObject(module, name, value) < 0) {
    Py_DECREF(value);
    return false;
  }
  return true;
}

// Replaces the pending Python error with a RuntimeError naming the class and keeps the first error
// as its __cause__. For Cooling the message ends in "initializing class Cooling".
void raise_class_failure(const char* name) {
  PyObject *type, *value, *traceback;
  // Fetching clears the error indicator and hands over three references. Normalising turns the
  // value into a real exception instance, which a cause has to be.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref cause = Ref::steal(value);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s", name);
  // With no earlier error to attach, the RuntimeError alone stays pending.
  if (!cause) return;
  // The same three variables now receive the new RuntimeError. PyException_SetCause takes over the
  // reference to the cause, and PyErr_Restore takes back all three fetched ones.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyException_SetCause(value, cause.release());
  PyErr_Restore(type, value, traceback);
}

// Returns a new reference, or nullptr on failure. The Ref drops the half-built module on every
// early return.
PyObject* create_module() {
  Ref module = Ref::steal(PyModule_Create(&g_module_def));
  if (!module) return nullptr;
  Ref name = Ref::steal(PyUnicode_FromString("vornik"));
  if (!name) return nullptr;
  // An empty docstring, spelled out: PyPy reads an empty m_doc as none.
  Ref doc = Ref::steal(PyUnicode_FromString(""));
  if (!doc || PyObject_SetAttrString(module.get(), "__doc__", doc.get()) < 0) return nullptr;
  for (const ClassRecord& entry : kClasses) {
    // entry.methods() is called here, so a class's method table has to exist by the time its type
    // does.
    PyTypeObject* type = create_class(entry.name, entry.doc, entry.methods(), entry.dealloc);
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
    // add_public makes its own reference for the module, so the one kept by the registry stays
    // valid.
    if (!add_public(module.get(), entry.name, reinterpret_cast<PyObject*>(type))) return nullptr;
  }
  // The last argument becomes the function's __module__, and the null self marks a function bound
  // to no object.
  Ref function = Ref::steal(PyCFunction_NewEx(benchmark_def(), nullptr, name.get()));
  if (!function || !add_public(module.get(), "benchmark", function.get())) return nullptr;
  // The walk has no count to go by and stops at the closing entry, whose name is null.
  for (PyMethodDef* def = solution_file_defs(); def->ml_name != nullptr; ++def) {
    Ref f = Ref::steal(PyCFunction_NewEx(def, nullptr, name.get()));
    if (!f || !add_public(module.get(), def->ml_name, f.get())) return nullptr;
  }
  // Not listed in __all__: results name it, so that they pickle.
  Ref solution = Ref::borrow(qaplib_solution_type());
  // The module takes this reference only if the call succeeds. On failure the Ref still owns it
  // and drops it.
  if (!solution || PyModule_AddObject(module.get(), "QaplibSolution", solution.get()) < 0)
    return nullptr;
  static_cast<void>(solution.release());  // the module took this reference
  if (PyModule_AddStringConstant(module.get(), "__version__", VORNIK_VERSION) < 0) return nullptr;
  // Not public: pickles name it to rebuild objects.
  if (!add_restore_function(module.get())) return nullptr;
  // Static because a function object keeps a pointer to its PyMethodDef rather than a copy.
  static PyMethodDef api_def{"_api", api, METH_NOARGS,
                             "The records of the module's surface, as plain tuples."};
  Ref api_function = Ref::steal(PyCFunction_NewEx(&api_def, nullptr, name.get()));
  // Setting an attribute makes a reference of its own, unlike PyModule_AddObject, so api_function
  // may let go of its own on return.
  if (!api_function || PyObject_SetAttrString(module.get(), "_api", api_function.get()) < 0)
    return nullptr;
  return module.release();
}

}  // namespace
}  // namespace vornik::py

// Runs the setup once and gives every later call the same module. If a step fails, the static
// stays null, so the next import starts again from the first step.
PyMODINIT_FUNC PyInit_vornik() {
  static PyObject* module = nullptr;
  if (module == nullptr) {
    if (!vornik::py::init_signal_checks()) return nullptr;
    if (!vornik::py::init_state_view_type()) return nullptr;
    if (!vornik::py::install_exit_wait()) return nullptr;
    module = vornik::py::create_module();
    if (module == nullptr) return nullptr;
    // The hooks go in only once the module exists, so a failed import does not leave them
    // installed.
    vornik::py::install_interpreter_lock_hooks();
    vornik::py::install_interruption_hook();
    vornik::py::install_custom_objective_loader();
  }
  // The static keeps one reference for the process, and the importer gets another.
  Py_INCREF(module);
  return module;
}
