// Python objects to native values, one converter per native type; each
// throws ErrorAlreadySet with the interpreter's error set (a TypeError for an
// object of the wrong type, an OverflowError for a number out of range).
#include "python/conversions.h"

#include <algorithm>
#include <cstring>

#include "python/numeric_buffer.h"
#include "python/numpy_non_numbers.h"

namespace vornik::py {
namespace {

std::string type_name(PyObject* obj) { return Py_TYPE(obj)->tp_name; }

// numpy's dates, durations and raw records convert to float by their own
// rules (some units give a count, others fail through a datetime object);
// they are not numbers here.
bool refuse_non_number(PyObject* o, const char* format) {
  if (PyFloat_Check(o) || PyLong_Check(o) || !is_numpy_non_number(o)) return false;
  PyErr_Format(PyExc_TypeError, format, Py_TYPE(o)->tp_name);
  return true;
}

bool try_f64(PyObject* o, double& out) {
  if (refuse_non_number(o, "must be real number, not %.200s")) return false;
  out = PyFloat_AsDouble(o);
  if (!(out == -1.0 && PyErr_Occurred())) return true;
  // PyPy's float conversion does not fall back to __index__; CPython's does.
  if (!PyErr_ExceptionMatches(PyExc_TypeError) || !PyIndex_Check(o)) return false;
  PyErr_Clear();
  Ref index = Ref::steal(PyNumber_Index(o));
  if (!index) return false;
  out = PyLong_AsDouble(index.get());
  return !(out == -1.0 && PyErr_Occurred());
}

// A sequence's __len__ is only a hint for reserving room: it may lie, so the
// reservation is capped and longer sequences grow as they are read. A
// sequence without one gives no hint; one that raises (or returns a negative
// length, which Python turns into a ValueError) raises here.
constexpr std::size_t kMaxReserve = std::size_t{1} << 16;

std::size_t reserve_hint(PyObject* seq) {
  const Py_ssize_t n = PySequence_Size(seq);
  if (n >= 0) return std::min(static_cast<std::size_t>(n), kMaxReserve);
  // (PyPy gives every class a length slot, so whether there is a __len__ is
  // asked of the type once the call has failed.)
  if (PyErr_ExceptionMatches(PyExc_TypeError)) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    const bool has_len =
        PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(seq)), "__len__") != 0;
    PyErr_Restore(type, value, traceback);
    if (!has_len) {
      PyErr_Clear();
      return 0;
    }
  }
  throw_error_already_set();
}

// An int or an object with __index__, as an exact integer object.
Ref exact_integer(PyObject* o) {
  if (refuse_non_number(o, "'%.200s' object cannot be interpreted as an integer"))
    throw_error_already_set();
  return Ref::check(PyNumber_Index(o));
}

std::uint64_t u64_item(PyObject* o) {
  Ref i = exact_integer(o);
  unsigned long long v = PyLong_AsUnsignedLongLong(i.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_error_already_set();
  return v;
}

// Walks any non-str sequence, converting each item with `item`.
template <class Item, class F>
std::vector<Item> list_from(PyObject* seq, F&& item) {
  if (PyUnicode_Check(seq)) throw_type_error("'str' object cannot be converted to a list");
  if (!PySequence_Check(seq)) throw_cannot_convert(seq, "Sequence");
  std::vector<Item> out;
  out.reserve(reserve_hint(seq));
  Ref it = Ref::check(PyObject_GetIter(seq));
  while (Ref element = Ref::steal(PyIter_Next(it.get()))) out.push_back(item(element.get()));
  if (PyErr_Occurred()) throw_error_already_set();
  return out;
}

double f64_item(PyObject* o) {
  double v;
  if (!try_f64(o, v)) throw_error_already_set();
  return v;
}

// A buffer of numbers is read in one pass; anything else is walked as a
// sequence, item by item.
std::vector<double> f64_row(PyObject* o) {
  if (std::optional<NumericBuffer> b = NumericBuffer::of(o)) {
    b->require_dims(1, "array of numbers");
    if (const double* packed = b->packed_doubles())
      return std::vector<double>(packed, packed + b->extent(0));
    std::vector<double> row(b->extent(0));
    b->read_doubles(0, row.data());
    return row;
  }
  return list_from<double>(o, f64_item);
}

std::vector<std::vector<double>> f64_rows(PyObject* o, const ShapeCheck& check) {
  if (std::optional<NumericBuffer> b = NumericBuffer::of(o)) {
    b->require_dims(2, "array of numbers");
    if (check) check(b->extent(0), b->extent(1));
    std::vector<std::vector<double>> rows(b->extent(0));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      rows[r].resize(b->extent(1));
      b->read_doubles(r, rows[r].data());
    }
    return rows;
  }
  return list_from<std::vector<double>>(o, f64_row);
}

std::int64_t i64_item(PyObject* o) {
  Ref i = exact_integer(o);
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(i.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw_error_already_set();
  if (overflow != 0) {
    PyErr_SetString(PyExc_OverflowError, "int does not fit a signed 64-bit integer");
    throw_error_already_set();
  }
  return v;
}

}  // namespace

[[noreturn]] void throw_type_error(const std::string& text) {
  PyErr_SetString(PyExc_TypeError, text.c_str());
  throw_error_already_set();
}

void throw_cannot_convert(PyObject* obj, const char* target) {
  throw_type_error("'" + type_name(obj) + "' object cannot be converted to '" + target + "'");
}

bool bool_from(PyObject* o) {
  if (o == Py_True) return true;
  if (o == Py_False) return false;
  const char* name = Py_TYPE(o)->tp_name;
  if (std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0) {
    int truth = PyObject_IsTrue(o);
    if (truth < 0) throw_error_already_set();
    return truth != 0;
  }
  throw_type_error("'" + type_name(o) + "' object cannot be converted to a boolean");
}

PyObject* callable_from(PyObject* o) {
  if (!PyCallable_Check(o)) throw_type_error("'" + type_name(o) + "' object is not callable");
  return o;
}

double f64_from(PyObject* o) { return f64_item(o); }

std::uint64_t u64_from(PyObject* o) { return u64_item(o); }

std::uint32_t index_from(PyObject* o) {
  std::uint64_t v = u64_item(o);
  if (v > 0xFFFFFFFFull) {
    PyErr_SetString(PyExc_OverflowError, "int too big to fit an unsigned 32-bit index");
    throw_error_already_set();
  }
  return static_cast<std::uint32_t>(v);
}

std::int32_t i32_from(PyObject* o) {
  Ref i = exact_integer(o);
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(i.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw_error_already_set();
  if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "int does not fit a signed 32-bit integer");
    throw_error_already_set();
  }
  return static_cast<std::int32_t>(v);
}

std::string text_from(PyObject* o) {
  if (!PyUnicode_Check(o)) throw_cannot_convert(o, "str");
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);
  if (utf8 == nullptr) throw_error_already_set();
  return std::string(utf8, static_cast<std::size_t>(size));
}

std::vector<double> f64_list_from(PyObject* o) { return f64_row(o); }

std::vector<std::vector<double>> f64_matrix_from(PyObject* o, const ShapeCheck& check) {
  return f64_rows(o, check);
}

std::variant<std::vector<std::vector<double>>, DenseMatrix> f64_table_from(
    PyObject* o, const ShapeCheck& check) {
  std::optional<NumericBuffer> b = NumericBuffer::of(o);
  if (b && b->ndim() == 2 && check) check(b->extent(0), b->extent(1));
  if (!b || b->ndim() != 2 || b->extent(0) != b->extent(1) || b->extent(0) > UINT32_MAX)
    return f64_rows(o, check);
  const auto n = static_cast<std::uint32_t>(b->extent(0));
  if (const double* packed = b->packed_doubles()) return dense_copy(packed, n);
  DenseMatrix m{n, std::vector<double>(std::size_t{n} * n), std::nullopt};
  for (std::size_t r = 0; r < m.n; ++r) b->read_doubles(r, m.values.data() + r * m.n);
  return m;
}

std::vector<std::int64_t> i64_list_from(PyObject* o) {
  if (std::optional<NumericBuffer> b = NumericBuffer::of(o)) {
    b->require_dims(1, "array of integers");
    return b->read_int64();
  }
  return list_from<std::int64_t>(o, i64_item);
}

std::vector<std::uint64_t> u64_list_from(PyObject* o) {
  return list_from<std::uint64_t>(o, u64_item);
}

PyObject* instance_from(PyObject* o, PyTypeObject* type) {
  if (!PyObject_TypeCheck(o, type)) throw_cannot_convert(o, type->tp_name);
  return o;
}

std::vector<Ref> instance_list_from(PyObject* seq, PyTypeObject* type) {
  return list_from<Ref>(seq, [type](PyObject* o) { return Ref::borrow(instance_from(o, type)); });
}

}  // namespace vornik::py
