// Pickling and copying: every class's __reduce__ returns (vornik._restore,
// (bytes,)), the bytes being the core's saved form of the object, and the
// module function _restore rebuilds whichever object the bytes hold.
#pragma once

#include <string>

#include "python/py_ref.h"

namespace vornik::py {

// The tuple __reduce__ returns for an object saved as `bytes`.
PyObject* reduce_to(const std::string& bytes);

// The module function _restore(data), which reduce_to names; `module` is the
// module it is added to (kept, borrowed, for reduce_to: it lives as long as
// the process).
bool add_restore_function(PyObject* module);

}  // namespace vornik::py
