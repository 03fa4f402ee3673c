// Termination, Cooling and IterationsPerTemp: static constructors of the
// small value classes.
#include "python/values.h"

#include "python/errors.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/saving.h"
#include "serial/saved.h"

namespace vornik::py {
namespace {

constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;

// The names in these lists are the keywords callers use, and their order gives the indexes used
// with Args below. Renaming or moving one changes the Python interface.
const MethodSignature kMaxSec{"Termination.max_sec()", {{"max_sec"}}};
const MethodSignature kTimeLimit{"Termination.time_limit()", {{"seconds"}}};
const MethodSignature kMaxIterations{"Termination.max_iterations()", {{"max_iterations"}}};
const MethodSignature kMinTemp{"Termination.min_temp()", {{"min_temp"}}};
const MethodSignature kMultiCritAnd{"Termination.multi_crit_and()", {{"vec"}}};
const MethodSignature kMultiCritOr{"Termination.multi_crit_or()", {{"vec"}}};
const MethodSignature kNoImprove{"Termination.no_improve()", {{"iter_without_imp"}}};
const MethodSignature kCnstIterTemp{"IterationsPerTemp.cnst_iter_temp()", {{"iterations"}}};
const MethodSignature kGeometricCooling{"Cooling.geometric_cooling()", {{"alpha"}}};
const MethodSignature kAlwaysTrue{"Termination.always_true()", {}};
const MethodSignature kMustImprove{"Termination.must_improve()", {}};
const MethodSignature kReduceTermination{"Termination.__reduce__()", {}};
const MethodSignature kReduceIterTemp{"IterationsPerTemp.__reduce__()", {}};
const MethodSignature kReduceCooling{"Cooling.__reduce__()", {}};
// For constructors without parameters. They get no argument tuple, so they must not build an Args
// from their second parameter.
constexpr int kStaticNoArgs = METH_NOARGS | METH_STATIC;

PyObject* max_sec(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kMaxSec, args, kwargs);
    // to_u64 sets the accepted type: whole seconds go in as an unsigned 64-bit count, while
    // time_limit below takes a double and so allows half a second.
    return wrap(kTermination, TerminationFunction::max_sec(a.to_u64(0)));
  });
}

PyObject* time_limit(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kTimeLimit, args, kwargs);
    return wrap(kTermination, TerminationFunction::time_limit(a.to_f64(0)));
  });
}

PyObject* always_true(PyObject*, PyObject*) {
  return guarded([&] { return wrap(kTermination, TerminationFunction::always_true()); });
}

PyObject* max_iterations(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kMaxIterations, args, kwargs);
    return wrap(kTermination, TerminationFunction::max_iterations(a.to_index(0)));
  });
}

PyObject* min_temp(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kMinTemp, args, kwargs);
    // Signed, unlike the counts read with to_index, and whole: the limit is a 32-bit integer.
    return wrap(kTermination, TerminationFunction::min_temp(a.to_i32(0)));
  });
}

// Works in two passes. to_instance_list collects references to the Termination objects in vec; the
// loop then copies each criterion, in the caller's order, while those references keep the objects
// alive. The result holds C++ values, not Python objects, and a criterion listed twice appears
// twice.
std::vector<TerminationFunction> criteria(const Args& a) {
  std::vector<Ref> items = a.to_instance_list(0, class_object(kTermination));
  std::vector<TerminationFunction> out;
  out.reserve(items.size());
  for (const Ref& item : items) out.push_back(unwrap<TerminationFunction>(item.get()));
  return out;
}

PyObject* multi_crit_and(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kMultiCritAnd, args, kwargs);
    // The combined criterion is itself wrapped as a Termination, so it can be an item of another
    // multi_crit_and or multi_crit_or, and nesting needs no code of its own.
    return wrap(kTermination, TerminationFunction::multi_crit_and(criteria(a)));
  });
}

PyObject* multi_crit_or(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kMultiCritOr, args, kwargs);
    return wrap(kTermination, TerminationFunction::multi_crit_or(criteria(a)));
  });
}

PyObject* must_improve(PyObject*, PyObject*) {
  return guarded([&] { return wrap(kTermination, TerminationFunction::must_improve()); });
}

PyObject* no_improve(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kNoImprove, args, kwargs);
    return wrap(kTermination, TerminationFunction::no_improve(a.to_index(0)));
  });
}

PyObject* cnst_iter_temp(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kCnstIterTemp, args, kwargs);
    // The class holds a plain struct with the count, with no factory call between, so nothing but
    // to_index looks at the number here; 0 gets no special treatment in this function.
    return wrap(kIterationsPerTemp, ConstantIterations{a.to_index(0)});
  });
}

PyObject* geometric_cooling(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kGeometricCooling, args, kwargs);
    // alpha is stored as the double it was converted to; reduce_cooling later reads the same field
    // back.
    return wrap(kCooling, GeometricCooling{a.to_f64(0)});
  });
}

PyObject* reduce_termination(PyObject* self, PyObject*) {
  return guarded([&] {
    // The whole criterion is saved, so a nested one made by multi_crit_and is handed over in a
    // single call rather than piece by piece.
    return reduce_to(serial::to_bytes(receiver<TerminationFunction>(self, kTermination)));
  });
}

PyObject* reduce_iter_temp(PyObject* self, PyObject*) {
  return guarded([&] {
    // Only the count is handed to the saver. A field added to ConstantIterations would be lost in
    // pickling and copying unless it were passed here too.
    return reduce_to(serial::iterations_to_bytes(
        receiver<ConstantIterations>(self, kIterationsPerTemp).iterations));
  });
}

PyObject* reduce_cooling(PyObject* self, PyObject*) {
  return guarded([&] {
    // As with the iterations, just the one number alpha represents the object; a new field of
    // GeometricCooling would have to be added to the saved form.
    return reduce_to(serial::cooling_to_bytes(receiver<GeometricCooling>(self, kCooling).alpha));
  });
}

}  // namespace

PyMethodDef* termination_methods() {
  // Entries join a function, its calling flags and its signature. A new constructor needs all
  // three, and a function that reads args and kwargs must be listed with kStatic, not
  // kStaticNoArgs.
  static PyMethodDef* const table = method_table({
      {method_cast(max_sec), kStatic, kMaxSec},
      {method_cast(time_limit), kStatic, kTimeLimit},
      {method_cast(always_true), kStaticNoArgs, kAlwaysTrue},
      {method_cast(max_iterations), kStatic, kMaxIterations},
      {method_cast(min_temp), kStatic, kMinTemp},
      {method_cast(multi_crit_and), kStatic, kMultiCritAnd},
      {method_cast(multi_crit_or), kStatic, kMultiCritOr},
      {method_cast(must_improve), kStaticNoArgs, kMustImprove},
      {method_cast(no_improve), kStatic, kNoImprove},
      {method_cast(reduce_termination), METH_NOARGS, kReduceTermination},
  });
  return table;
}
PyMethodDef* iter_temp_methods() {
  // The reduce entry has METH_NOARGS without METH_STATIC, because it needs the instance it is
  // called on; the constructor next to it has none yet.
  static PyMethodDef* const table = method_table({
      {method_cast(cnst_iter_temp), kStatic, kCnstIterTemp},
      {method_cast(reduce_iter_temp), METH_NOARGS, kReduceIterTemp},
  });
  return table;
}
PyMethodDef* cooling_methods() {
  // Made on the first call and kept for the process, as the class's method objects go on pointing
  // into it.
  static PyMethodDef* const table = method_table({
      {method_cast(geometric_cooling), kStatic, kGeometricCooling},
      {method_cast(reduce_cooling), METH_NOARGS, kReduceCooling},
  });
  return table;
}
// Each of these three names the C++ type that wrap stored for its class: a TerminationFunction, a
// ConstantIterations or a GeometricCooling. Changing what a constructor wraps means changing the
// type here as well.
void dealloc_termination(PyObject* self) { dealloc_wrapper<TerminationFunction>(self); }
void dealloc_iter_temp(PyObject* self) { dealloc_wrapper<ConstantIterations>(self); }
void dealloc_cooling(PyObject* self) { dealloc_wrapper<GeometricCooling>(self); }

}  // namespace vornik::py
