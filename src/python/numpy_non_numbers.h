// numpy scalars that Python's conversions take for numbers though they are
// none: a duration in some units converts to float, a date exports its eight
// raw bytes as a buffer of bytes, a raw record's __float__ parses its bytes.
#pragma once

#include "python/py_ref.h"

namespace vornik::py {

// True for an instance of numpy.datetime64, numpy.timedelta64 or numpy.void
// (or a subclass), found by type name so that numpy need not be imported.
bool is_numpy_non_number(PyObject* obj);

// For a numpy array (or subclass) of dates or durations, the name of its
// element type ("numpy.datetime64", "numpy.timedelta64"); else NULL. numpy
// exports no buffer for them; only their elements would be refused, so an
// empty one would pass for an empty list. Throws ErrorAlreadySet when
// reading the dtype fails.
const char* numpy_time_array_type(PyObject* obj);

}  // namespace vornik::py
