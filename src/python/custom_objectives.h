// The custom evaluation kind from Python: Evaluation.custom(n, value, *,
// delta=None, user_data=None), over Python callables (called with the
// interpreter lock, taken per call) or native callbacks (called without it).
#pragma once

#include "python/method_table.h"

namespace vornik::py {

extern const MethodSignature kCustom;
PyObject* custom_evaluation(PyObject*, PyObject* args, PyObject* kwargs);

// Lets the core restore a saved custom evaluation; called once at module
// initialisation.
void install_custom_objective_loader();

}  // namespace vornik::py
