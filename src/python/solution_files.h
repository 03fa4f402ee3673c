// The module functions that read and write solution files: TSPLIB tours and
// QAPLIB solutions.
#pragma once

#include "python/py_ref.h"
#include "python/surface_records.h"

namespace vornik::py {

// read_tsplib_tour, write_tsplib_tour, read_qaplib_solution and
// write_qaplib_solution, in that order, null-terminated.
PyMethodDef* solution_file_defs();

// The type read_qaplib_solution returns (borrowed; NULL with an error set on
// failure). The module holds it by name, so that its results pickle.
PyObject* qaplib_solution_type();
// What the type shows and the stub says of it.
const ResultRecord& qaplib_solution_record();

}  // namespace vornik::py
