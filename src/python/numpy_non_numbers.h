// numpy scalars that Python's conversions take for numbers though they are
// none: a duration in some units converts to float, a date exports its eight
// raw bytes as a buffer of bytes, a raw record's __float__ parses its bytes.
#pragma once

#include "python/py_ref.h"

namespace vornik::py {

// True for an instance of numpy.datetime64, numpy.timedelta64 or numpy.void
// (or a subclass), found by type name so that numpy need not be imported.
bool is_numpy_non_number(PyObject* obj);

}  // namespace vornik::py
