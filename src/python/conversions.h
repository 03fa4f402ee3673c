// Python objects to native values, one converter per native type. Each
// throws ErrorAlreadySet with the interpreter's error set: a TypeError for an
// object of the wrong type, an OverflowError for a number out of range. Args
// applies them to matched parameters, naming the parameter in a TypeError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "problem/dense_matrix.h"
#include "python/py_ref.h"

namespace vornik::py {

// Called with a 2-D buffer's shape (rows, entries per row) before anything is
// allocated for it, to refuse a shape by throwing; nested sequences are
// checked by their users once read.
using ShapeCheck = std::function<void(std::size_t rows, std::size_t cols)>;

// TypeError with this text.
[[noreturn]] void throw_type_error(const std::string& text);
// TypeError "'<type>' object cannot be converted to '<target>'".
[[noreturn]] void throw_cannot_convert(PyObject* obj, const char* target);

// True or False (numpy's bool too); not 0 or 1.
bool bool_from(PyObject* o);
// A callable object (returned as given), or TypeError.
PyObject* callable_from(PyObject* o);
// A float, an int, or anything with __float__ or __index__.
double f64_from(PyObject* o);
std::uint64_t u64_from(PyObject* o);
std::uint32_t index_from(PyObject* o);
std::int32_t i32_from(PyObject* o);
std::string text_from(PyObject* o);
// A sequence of numbers, or a 1-D buffer of numbers (numpy, array.array,
// memoryview, ctypes arrays) read in one pass. A sequence's __len__ is only
// a hint, here and for every list below, but an exception it raises
// propagates.
std::vector<double> f64_list_from(PyObject* o);
// A sequence of such rows, or a 2-D buffer of numbers read in one pass.
std::vector<std::vector<double>> f64_matrix_from(PyObject* o, const ShapeCheck& check);
// As f64_matrix_from, but a square 2-D buffer lands in one block.
std::variant<std::vector<std::vector<double>>, DenseMatrix> f64_table_from(PyObject* o,
                                                                           const ShapeCheck& check);
std::vector<std::uint64_t> u64_list_from(PyObject* o);
// A sequence of integers or a 1-D buffer of integers; a value beyond the
// signed 64-bit range is an OverflowError.
std::vector<std::int64_t> i64_list_from(PyObject* o);
// Instance of `type` (or a subclass); returns the object as given.
PyObject* instance_from(PyObject* o, PyTypeObject* type);
// List of such instances; the references keep them alive.
std::vector<Ref> instance_list_from(PyObject* seq, PyTypeObject* type);

}  // namespace vornik::py
