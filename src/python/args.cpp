#include "python/args.h"

#include <algorithm>
#include <cstring>

#include "python/numeric_buffer.h"
#include "python/numpy_non_numbers.h"

namespace vornik::py {
namespace {

std::string quote(const char* name) { return std::string("'") + name + "'"; }

[[noreturn]] void type_error(const std::string& text) {
  PyErr_SetString(PyExc_TypeError, text.c_str());
  throw_error_already_set();
}

std::string type_name(PyObject* obj) { return Py_TYPE(obj)->tp_name; }

// Adds "argument '<name>': " to a pending TypeError, keeping it as the cause.
[[noreturn]] void rethrow_with_prefix(const char* param) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_error_already_set();
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref t = Ref::steal(type), v = Ref::steal(value), tb = Ref::steal(traceback);
  if (tb) PyException_SetTraceback(v.get(), tb.get());
  Ref text = Ref::check(PyObject_Str(v.get()));
  Ref message = Ref::check(PyUnicode_FromFormat("argument '%s': %U", param, text.get()));
  Ref replacement =
      Ref::check(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
  PyException_SetCause(replacement.get(), v.release());  // steals the cause
  PyErr_SetObject(PyExc_TypeError, replacement.get());
  throw_error_already_set();
}

// numpy's dates, durations and raw records convert to float by their own
// rules (some units give a count, others fail through a datetime object);
// they are not numbers here.
bool refuse_non_number(PyObject* o, const char* format) {
  if (PyFloat_Check(o) || PyLong_Check(o) || !is_numpy_non_number(o)) return false;
  PyErr_Format(PyExc_TypeError, format, Py_TYPE(o)->tp_name);
  return true;
}

bool f64_from(PyObject* o, double& out) {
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
Ref index_of(PyObject* o) {
  if (refuse_non_number(o, "'%.200s' object cannot be interpreted as an integer"))
    throw_error_already_set();
  return Ref::check(PyNumber_Index(o));
}

std::uint64_t u64_from(PyObject* o) {
  Ref i = index_of(o);
  unsigned long long v = PyLong_AsUnsignedLongLong(i.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_error_already_set();
  return v;
}

// Walks any non-str sequence, converting each item with `item`.
template <class Item, class F>
std::vector<Item> list_from(PyObject* seq, F&& item) {
  if (PyUnicode_Check(seq)) type_error("'str' object cannot be converted to a list");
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
  if (!f64_from(o, v)) throw_error_already_set();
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

std::uint64_t u64_item(PyObject* o) { return u64_from(o); }

std::int64_t i64_item(PyObject* o) {
  Ref i = index_of(o);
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

void throw_cannot_convert(PyObject* obj, const char* target) {
  type_error("'" + type_name(obj) + "' object cannot be converted to '" + target + "'");
}

Args::Args(const MethodSignature& sig, PyObject* args, PyObject* kwargs)
    : signature_(sig), items_(sig.params.size(), nullptr) {
  const std::size_t n = sig.params.size();
  std::size_t required = 0;
  std::size_t positional = 0;
  for (const Param& p : sig.params) {
    required += p.optional ? 0 : 1;
    positional += p.keyword_only ? 0 : 1;
  }
  const Py_ssize_t given = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
  if (static_cast<std::size_t>(given) > positional) {
    std::string text = std::string(sig.qualname) + " takes ";
    if (required == positional)
      text += std::to_string(positional);
    else
      text += "from " + std::to_string(required) + " to " + std::to_string(positional);
    text += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") +
            " given";
    type_error(text);
  }
  for (Py_ssize_t k = 0; k < given; ++k) items_[k] = PyTuple_GET_ITEM(args, k);
  if (kwargs != nullptr) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key))
        type_error(std::string(sig.qualname) + " keywords must be strings");
      // The whole str is compared: a name with an embedded NUL or a lone
      // surrogate matches no parameter and is reported as given.
      std::size_t k = 0;
      while (k < n && PyUnicode_CompareWithASCIIString(key, sig.params[k].name) != 0) ++k;
      if (k == n) {
        PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.qualname,
                     key);
        throw_error_already_set();
      }
      if (items_[k] != nullptr)
        type_error(std::string(sig.qualname) + " got multiple values for argument " +
                   quote(sig.params[k].name));
      items_[k] = value;
    }
  }
  std::vector<const char*> missing;
  for (std::size_t k = 0; k < n; ++k)
    if (!sig.params[k].optional && items_[k] == nullptr) missing.push_back(sig.params[k].name);
  if (!missing.empty()) {
    std::string text = std::string(sig.qualname) + " missing " + std::to_string(missing.size()) +
                       " required positional argument" + (missing.size() == 1 ? "" : "s") + ": ";
    for (std::size_t k = 0; k < missing.size(); ++k) {
      if (k > 0)
        text += missing.size() == 2 ? " and " : (k + 1 == missing.size() ? ", and " : ", ");
      text += quote(missing[k]);
    }
    type_error(text);
  }
}

template <class F>
auto Args::convert(std::size_t k, F&& f) const {
  try {
    return f(items_[k]);
  } catch (const ErrorAlreadySet&) {
    rethrow_with_prefix(signature_.params[k].name);
  }
}

bool Args::to_bool(std::size_t k) const {
  return convert(k, [](PyObject* o) -> bool {
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    const char* name = Py_TYPE(o)->tp_name;
    if (std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0) {
      int truth = PyObject_IsTrue(o);
      if (truth < 0) throw_error_already_set();
      return truth != 0;
    }
    type_error("'" + type_name(o) + "' object cannot be converted to a boolean");
  });
}

PyObject* Args::to_callable(std::size_t k) const {
  return convert(k, [](PyObject* o) -> PyObject* {
    if (!PyCallable_Check(o)) type_error("'" + type_name(o) + "' object is not callable");
    return o;
  });
}

double Args::to_f64(std::size_t k) const {
  return convert(k, [](PyObject* o) { return f64_item(o); });
}

std::uint64_t Args::to_u64(std::size_t k) const {
  return convert(k, [](PyObject* o) { return u64_from(o); });
}

std::uint32_t Args::to_index(std::size_t k) const {
  return convert(k, [](PyObject* o) -> std::uint32_t {
    std::uint64_t v = u64_from(o);
    if (v > 0xFFFFFFFFull) {
      PyErr_SetString(PyExc_OverflowError, "int too big to fit an unsigned 32-bit index");
      throw_error_already_set();
    }
    return static_cast<std::uint32_t>(v);
  });
}

std::int32_t Args::to_i32(std::size_t k) const {
  return convert(k, [](PyObject* o) -> std::int32_t {
    Ref i = index_of(o);
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(i.get(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw_error_already_set();
    if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "int does not fit a signed 32-bit integer");
      throw_error_already_set();
    }
    return static_cast<std::int32_t>(v);
  });
}

std::string Args::to_text(std::size_t k) const {
  return convert(k, [](PyObject* o) -> std::string {
    if (!PyUnicode_Check(o)) throw_cannot_convert(o, "str");
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);
    if (utf8 == nullptr) throw_error_already_set();
    return std::string(utf8, static_cast<std::size_t>(size));
  });
}

std::vector<double> Args::to_f64_list(std::size_t k) const {
  return convert(k, [](PyObject* o) { return f64_row(o); });
}

std::vector<std::vector<double>> Args::to_f64_matrix(std::size_t k, const ShapeCheck& check) const {
  return convert(k, [&check](PyObject* o) { return f64_rows(o, check); });
}

std::variant<std::vector<std::vector<double>>, DenseMatrix> Args::to_f64_table(
    std::size_t k, const ShapeCheck& check) const {
  return convert(
      k, [&check](PyObject* o) -> std::variant<std::vector<std::vector<double>>, DenseMatrix> {
        std::optional<NumericBuffer> b = NumericBuffer::of(o);
        if (b && b->ndim() == 2 && check) check(b->extent(0), b->extent(1));
        if (!b || b->ndim() != 2 || b->extent(0) != b->extent(1) || b->extent(0) > UINT32_MAX)
          return f64_rows(o, check);
        const auto n = static_cast<std::uint32_t>(b->extent(0));
        if (const double* packed = b->packed_doubles()) return dense_copy(packed, n);
        DenseMatrix m{n, std::vector<double>(std::size_t{n} * n), std::nullopt};
        for (std::size_t r = 0; r < m.n; ++r) b->read_doubles(r, m.values.data() + r * m.n);
        return m;
      });
}

std::vector<std::int64_t> Args::to_i64_list(std::size_t k) const {
  return convert(k, [](PyObject* o) {
    if (std::optional<NumericBuffer> b = NumericBuffer::of(o)) {
      b->require_dims(1, "array of integers");
      return b->read_int64();
    }
    return list_from<std::int64_t>(o, i64_item);
  });
}

std::vector<std::uint64_t> Args::to_u64_list(std::size_t k) const {
  return convert(k, [](PyObject* o) { return list_from<std::uint64_t>(o, u64_item); });
}

PyObject* Args::to_instance(std::size_t k, PyTypeObject* type) const {
  return convert(k, [type](PyObject* o) -> PyObject* {
    if (!PyObject_TypeCheck(o, type)) throw_cannot_convert(o, type->tp_name);
    return o;
  });
}

std::vector<Ref> Args::to_instance_list(std::size_t k, PyTypeObject* type) const {
  return convert(k, [type](PyObject* seq) {
    return list_from<Ref>(seq, [type](PyObject* o) {
      if (!PyObject_TypeCheck(o, type)) throw_cannot_convert(o, type->tp_name);
      return Ref::borrow(o);
    });
  });
}

}  // namespace vornik::py
