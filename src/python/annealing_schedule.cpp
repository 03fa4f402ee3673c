// IterationsPerTemp and Cooling: the static constructors of simulated
// annealing's schedule values.
#include "python/annealing_schedule.h"

#include "python/errors.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/saving.h"
#include "serial/saved.h"

namespace vornik::py {
namespace {

// A static method has no receiver, so the interpreter passes null as the first parameter and the
// constructors leave it unnamed. The other two flags deliver the tuple and the keyword dict that
// Args matches.
constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;

const MethodSignature kCnstIterTemp{
    "IterationsPerTemp.cnst_iter_temp()", {{"iterations", "_Int"}}, "IterationsPerTemp"};
const MethodSignature kGeometricCooling{
    "Cooling.geometric_cooling()", {{"alpha", "_Float"}}, "Cooling"};
const MethodSignature kReduceIterTemp{"IterationsPerTemp.__reduce__()", {}};
const MethodSignature kReduceCooling{"Cooling.__reduce__()", {}};

// Binding and conversion report failure by throwing, and a C++ exception must not unwind through
// the interpreter's C frames, so the whole body runs inside guarded. Index 0 is the position of
// "iterations" in the signature.
PyObject* cnst_iter_temp(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kCnstIterTemp, args, kwargs);
    return wrap(kIterationsPerTemp, ConstantIterations{a.to_index(0)});
  });
}

PyObject* geometric_cooling(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kGeometricCooling, args, kwargs);
    return wrap(kCooling, GeometricCooling{a.to_f64(0)});
  });
}

// Pickling support: the payload is just the iteration count as bytes, since that is the whole
// value.
PyObject* reduce_iter_temp(PyObject* self, PyObject*) {
  return guarded([&] {
    return reduce_to(serial::iterations_to_bytes(
        receiver<ConstantIterations>(self, kIterationsPerTemp).iterations));
  });
}

PyObject* reduce_cooling(PyObject* self, PyObject*) {
  return guarded([&] {
    return reduce_to(serial::cooling_to_bytes(receiver<GeometricCooling>(self, kCooling).alpha));
  });
}

}  // namespace

// The table is built on the first call and shared by later ones. It is static because a Python
// type keeps pointing at its method definitions.
PyMethodDef* iter_temp_methods() {
  static PyMethodDef* const table = method_table({
      {method_cast(cnst_iter_temp), kStatic, kCnstIterTemp},
      {method_cast(reduce_iter_temp), METH_NOARGS, kReduceIterTemp},
  });
  return table;
}
PyMethodDef* cooling_methods() {
  static PyMethodDef* const table = method_table({
      {method_cast(geometric_cooling), kStatic, kGeometricCooling},
      {method_cast(reduce_cooling), METH_NOARGS, kReduceCooling},
  });
  return table;
}
// The template argument must name the type that wrap stored for this Python class, here the same
// one that the constructor above puts in.
void dealloc_iter_temp(PyObject* self) { dealloc_wrapper<ConstantIterations>(self); }
void dealloc_cooling(PyObject* self) { dealloc_wrapper<GeometricCooling>(self); }

}  // namespace vornik::py
