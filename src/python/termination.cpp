// Termination: the static constructors of the stopping criteria.
#include "python/errors.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/saving.h"
#include "serial/saved.h"
#include "termination/termination_function.h"

namespace vornik::py {
namespace {

// With METH_STATIC Python passes neither an instance nor the class, so the first parameter of
// these functions is left unnamed and unused.
constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;
constexpr int kStaticNoArgs = METH_NOARGS | METH_STATIC;

const MethodSignature kMaxSec{
    "Termination.max_sec()",
    {{"max_sec", "_Int"}},
    "Termination",
    "Whole seconds: a fraction is refused (TypeError), and the run goes on while\n"
    "fewer than max_sec whole seconds have passed."};
const MethodSignature kTimeLimit{
    "Termination.time_limit()",
    {{"seconds", "_Float"}},
    "Termination",
    "Fractions of a second: the run goes on while less than `seconds` have passed\n"
    "(0 or more; infinity for no limit; ValueError otherwise)."};
const MethodSignature kMaxIterations{
    "Termination.max_iterations()", {{"max_iterations", "_Int"}}, "Termination"};
const MethodSignature kMinTemp{"Termination.min_temp()", {{"min_temp", "_Int"}}, "Termination"};
const MethodSignature kMultiCritAnd{
    "Termination.multi_crit_and()", {{"vec", "Sequence[Termination]"}}, "Termination"};
const MethodSignature kMultiCritOr{
    "Termination.multi_crit_or()", {{"vec", "Sequence[Termination]"}}, "Termination"};
const MethodSignature kNoImprove{
    "Termination.no_improve()", {{"iter_without_imp", "_Int"}}, "Termination"};
const MethodSignature kAlwaysTrue{"Termination.always_true()", {}, "Termination"};
const MethodSignature kMustImprove{"Termination.must_improve()", {}, "Termination"};
// No return annotation or doc is given, unlike the public constructors above; surface_records
// shows missing texts as None.
const MethodSignature kReduce{"Termination.__reduce__()", {}};

PyObject* max_sec(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kMaxSec, args, kwargs);
    // Index 0 is the position in kMaxSec's parameter list. The conversion to unsigned 64 bits
    // happens before the criterion is made, so an argument refused there creates no object.
    return wrap(kTermination, TerminationFunction::max_sec(a.to_u64(0)));
  });
}

PyObject* time_limit(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kTimeLimit, args, kwargs);
    // Passed on as a double, fractions included. The range that the doc text promises is not
    // tested in this function, so it depends on the calls made here.
    return wrap(kTermination, TerminationFunction::time_limit(a.to_f64(0)));
  });
}

// Registered with METH_NOARGS: Python itself refuses arguments and passes null as the second
// parameter, so no Args is built.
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
    return wrap(kTermination, TerminationFunction::min_temp(a.to_i32(0)));
  });
}

// Reads argument 0, which is vec in both signatures that use it. The list is first turned into
// references to Termination objects, which keep the items alive while their criteria are copied
// out in order: [max_sec(5), no_improve(100)] gives a vector of two, max_sec first. An empty list
// gives an empty vector, which goes on to the combining constructor unchecked by this function.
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
    // criteria is called inside guarded, so that what it throws is handled like any other argument
    // error and does not reach Python's C code.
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

// The one entry here that is not static: self is the object being pickled, and its criterion is
// turned into bytes for reduce_to.
PyObject* reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    return reduce_to(serial::to_bytes(receiver<TerminationFunction>(self, kTermination)));
  });
}

}  // namespace

PyMethodDef* termination_methods() {
  // Each entry's flags have to fit its function: those that build an Args need METH_VARARGS and
  // METH_KEYWORDS, and the ones without parameters need METH_NOARGS. The cast in method_cast hides
  // the function's real type, so the compiler cannot be relied on to notice a mismatch. The table
  // is made once and has to outlive the class that uses it.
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
      {method_cast(reduce), METH_NOARGS, kReduce},
  });
  return table;
}
// The template argument has to be the C++ type that wrap stores under kTermination, or the wrong
// destructor would run on the object.
void dealloc_termination(PyObject* self) { dealloc_wrapper<TerminationFunction>(self); }

}  // namespace vornik::py
