/*
 * Reads the points of an evaluation back into Python and copies evaluations. Each function takes
 * the C++ value out of its receiver and builds a new Python object, inside guarded so that a C++
 * exception becomes a Python one. The signatures are defined here for the method table in another
 * file.
 */
#include "python/evaluation_views.h"

#include "problem/evaluation.h"
#include "python/errors.h"
#include "python/object_model.h"

namespace vornik::py {

const MethodSignature kEvaluationPoints{
    "Evaluation.points()",
    {},
    "Optional[List[Tuple[float, ...]]]",
    "A tour over points: its points, one tuple of 2 (or 3) floats per city (GEO\n"
    "points in radians, as the distance reads them). None for every other kind."};
const MethodSignature kEvaluationCopy{"Evaluation.__copy__()", {}};
const MethodSignature kEvaluationDeepCopy{"Evaluation.__deepcopy__()", {{"memo", "object"}}};

PyObject* evaluation_points(PyObject* self, PyObject*) {
  return guarded([&] {
    const Evaluation& evaluation = receiver<Evaluation>(self, kEvaluation);
    if (evaluation.kind() != EvalKind::TspCoords) return none();
    const PointsView view = evaluation.points();
    const std::size_t dim = point_dimension(view.rule);
    // The coordinates lie flat, point after point: 6 values with dim 2 are 3 cities, and city 1
    // starts at index 2.
    const std::size_t n = view.points.size() / dim;
    Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(n)));
    for (std::size_t p = 0; p < n; ++p) {
      // Each tuple is filled before the list takes it over; if a float cannot be created, the Refs
      // free what was built so far.
      Ref point = Ref::check(PyTuple_New(static_cast<Py_ssize_t>(dim)));
      for (std::size_t c = 0; c < dim; ++c)
        PyTuple_SET_ITEM(point.get(), static_cast<Py_ssize_t>(c),
                         Ref::check(PyFloat_FromDouble(view.points[p * dim + c])).release());
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(p), point.release());
    }
    return list.release();
  });
}

// The tables never change after construction, so every copy may share them:
// O(1) whatever their size, where a round trip through the pickle form
// would copy them.
PyObject* evaluation_copy(PyObject* self, PyObject*) {
  return guarded([&] { return wrap(kEvaluation, receiver<Evaluation>(self, kEvaluation)); });
}

PyObject* evaluation_deep_copy(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    // Built for its check of the arguments; the memo itself is not used.
    Args a(kEvaluationDeepCopy, args, kwargs);  // the memo: nothing inside refers to Python
    return wrap(kEvaluation, receiver<Evaluation>(self, kEvaluation));
  });
}

}  // namespace vornik::py
