// Evaluation methods beyond the constructors: its points read back, and
// copies that share the tables instead of duplicating them.
#pragma once

#include "python/method_table.h"

namespace vornik::py {

extern const MethodSignature kEvaluationPoints;
extern const MethodSignature kEvaluationCopy;
extern const MethodSignature kEvaluationDeepCopy;

// points(): a list of coordinate tuples for a tour over points, else None.
PyObject* evaluation_points(PyObject* self, PyObject*);
// __copy__() and __deepcopy__(memo): a new Evaluation sharing the tables.
PyObject* evaluation_copy(PyObject* self, PyObject*);
PyObject* evaluation_deep_copy(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace vornik::py
