/*
 * Pickling for the wrapped classes. reduce_to() packs saved bytes into the callable and arguments
 * that __reduce__ returns; on loading, restore() reads the kind from those bytes and wraps the
 * decoded value in the matching class. add_restore_function() has to succeed before the first
 * reduce_to(), which uses the function object it stores.
 */
#include "python/saving.h"

#include <string_view>

#include "python/annealing_schedule.h"
#include "python/errors.h"
#include "python/interruptible.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "serial/saved.h"

namespace vornik::py {
namespace {

PyObject* g_restore = nullptr;  // the module's _restore, owned by the module

const MethodSignature kRestore{"_restore()", {{"data", "bytes"}}};

PyObject* restore(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kRestore, args, kwargs);
    PyObject* data = a.raw(0);
    if (!PyBytes_Check(data)) throw_cannot_convert(data, "bytes");
    // A view, not a copy: the bytes object is immutable and the call's arguments keep it alive
    // until decoding ends.
    const std::string_view bytes(PyBytes_AS_STRING(data),
                                 static_cast<std::size_t>(PyBytes_GET_SIZE(data)));
    switch (serial::saved_kind(bytes)) {
      case serial::SavedKind::LocalSearch:
        return wrap(kLocalSearch, interruptible([&] { return serial::search_from_bytes(bytes); }));
      case serial::SavedKind::Problem:
        return wrap(kProblem, interruptible([&] { return serial::problem_from_bytes(bytes); }));
      case serial::SavedKind::Termination:
        return wrap(kTermination, serial::termination_from_bytes(bytes));
      case serial::SavedKind::IterationsPerTemp:
        return wrap(kIterationsPerTemp, ConstantIterations{serial::iterations_from_bytes(bytes)});
      case serial::SavedKind::Cooling:
        return wrap(kCooling, GeometricCooling{serial::cooling_from_bytes(bytes)});
      case serial::SavedKind::Evaluation:
        return wrap(kEvaluation,
                    interruptible([&] { return serial::evaluation_from_bytes(bytes); }));
      // Leaves the switch for the return below, which gives the lambda a value on every path.
      case serial::SavedKind::MoveType:
        break;
    }
    return wrap(kMoveType, serial::move_type_from_bytes(bytes));
  });
}

PyMethodDef* restore_def() {
  static PyMethodDef* const def =
      method_table({{method_cast(restore), METH_VARARGS | METH_KEYWORDS, kRestore}});
  return def;
}

}  // namespace

PyObject* reduce_to(const std::string& bytes) {
  Ref data = Ref::check(PyBytes_FromStringAndSize(bytes.data(), Py_ssize_t(bytes.size())));
  // Builds (_restore, (data,)), so unpickling calls _restore(data). "O" takes references of its
  // own, leaving g_restore and data with their owners.
  return Ref::check(Py_BuildValue("(O(O))", g_restore, data.get())).release();
}

bool add_restore_function(PyObject* module) {
  Ref name = Ref::steal(PyUnicode_FromString("vornik"));
  if (!name) return false;
  // pickle stores a function by module and name, so the module name given here and the attribute
  // _restore must keep leading back to this function, or saved pickles no longer load.
  Ref function = Ref::steal(PyCFunction_NewEx(restore_def(), nullptr, name.get()));
  if (!function || PyObject_SetAttrString(module, "_restore", function.get()) < 0) return false;
  g_restore = function.get();
  return true;
}

}  // namespace vornik::py
