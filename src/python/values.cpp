// Termination, Cooling and IterationsPerTemp: static constructors of the
// small value classes.
#include "python/errors.h"
#include "python/object_model.h"
#include "python/values.h"
#include "python/saving.h"
#include "serial/saved.h"

namespace vornik::py {
namespace {

constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;

const MethodSignature kMaxSec{"Termination.max_sec()", {{"max_sec"}}};
const MethodSignature kMaxIterations{"Termination.max_iterations()", {{"max_iterations"}}};
const MethodSignature kMinTemp{"Termination.min_temp()", {{"min_temp"}}};
const MethodSignature kMultiCritAnd{"Termination.multi_crit_and()", {{"vec"}}};
const MethodSignature kMultiCritOr{"Termination.multi_crit_or()", {{"vec"}}};
const MethodSignature kNoImprove{"Termination.no_improve()", {{"iter_without_imp"}}};
const MethodSignature kCnstIterTemp{"IterationsPerTemp.cnst_iter_temp()", {{"iterations"}}};
const MethodSignature kGeometricCooling{"Cooling.geometric_cooling()", {{"alpha"}}};

PyObject* max_sec(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kMaxSec, args, kwargs);
    return wrap(kTermination, TerminationFunction::max_sec(a.to_u64(0)));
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
    return wrap(kTermination, TerminationFunction::min_temp(a.to_i32(0)));
  });
}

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
    return wrap(kIterationsPerTemp, ConstantIterations{a.to_index(0)});
  });
}

PyObject* geometric_cooling(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kGeometricCooling, args, kwargs);
    return wrap(kCooling, GeometricCooling{a.to_f64(0)});
  });
}

PyObject* reduce_termination(PyObject* self, PyObject*) {
  return guarded([&] {
    return reduce_to(serial::to_bytes(receiver<TerminationFunction>(self, kTermination)));
  });
}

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

PyMethodDef g_termination[] = {
    {"max_sec", method_cast(max_sec), kStatic, "max_sec(max_sec)\n--\n\n"},
    {"always_true", method_cast(always_true), METH_NOARGS | METH_STATIC, "always_true()\n--\n\n"},
    {"max_iterations", method_cast(max_iterations), kStatic,
     "max_iterations(max_iterations)\n--\n\n"},
    {"min_temp", method_cast(min_temp), kStatic, "min_temp(min_temp)\n--\n\n"},
    {"multi_crit_and", method_cast(multi_crit_and), kStatic, "multi_crit_and(vec)\n--\n\n"},
    {"multi_crit_or", method_cast(multi_crit_or), kStatic, "multi_crit_or(vec)\n--\n\n"},
    {"must_improve", method_cast(must_improve), METH_NOARGS | METH_STATIC,
     "must_improve()\n--\n\n"},
    {"no_improve", method_cast(no_improve), kStatic, "no_improve(iter_without_imp)\n--\n\n"},
    {"__reduce__", method_cast(reduce_termination), METH_NOARGS, "__reduce__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_iter_temp[] = {
    {"cnst_iter_temp", method_cast(cnst_iter_temp), kStatic, "cnst_iter_temp(iterations)\n--\n\n"},
    {"__reduce__", method_cast(reduce_iter_temp), METH_NOARGS, "__reduce__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_cooling[] = {
    {"geometric_cooling", method_cast(geometric_cooling), kStatic,
     "geometric_cooling(alpha)\n--\n\n"},
    {"__reduce__", method_cast(reduce_cooling), METH_NOARGS, "__reduce__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* termination_methods() { return g_termination; }
PyMethodDef* iter_temp_methods() { return g_iter_temp; }
PyMethodDef* cooling_methods() { return g_cooling; }
void dealloc_termination(PyObject* self) { dealloc_wrapper<TerminationFunction>(self); }
void dealloc_iter_temp(PyObject* self) { dealloc_wrapper<ConstantIterations>(self); }
void dealloc_cooling(PyObject* self) { dealloc_wrapper<GeometricCooling>(self); }

}  // namespace vornik::py
