/*
 * Converts run results into Python ints, tuples and lists, with run_log_to_list building on
 * row_to_tuple and that on u128_to_int; a Ref holds each object until a container takes it, so a
 * failed creation throws and frees what was made so far.
 */
#include "python/results.h"

namespace vornik::py {

Ref u128_to_int(unsigned __int128 value) {
  const auto low = static_cast<unsigned long long>(value);
  const auto high = static_cast<unsigned long long>(value >> 64);
  // Values below 2^64 need no big-integer arithmetic.
  if (high == 0) return Ref::check(PyLong_FromUnsignedLongLong(low));
  Ref h = Ref::check(PyLong_FromUnsignedLongLong(high));
  Ref shift = Ref::check(PyLong_FromLong(64));
  Ref shifted = Ref::check(PyNumber_Lshift(h.get(), shift.get()));
  Ref l = Ref::check(PyLong_FromUnsignedLongLong(low));
  // The shift leaves the low 64 bits zero, so OR acts as addition: high 1 and low 5 give 2^64 + 5.
  return Ref::check(PyNumber_Or(shifted.get(), l.get()));
}

Ref row_to_tuple(const RunLogEntry& row) {
  Ref tuple = Ref::check(PyTuple_New(4));
  // PyTuple_SET_ITEM steals the reference, hence release().
  PyTuple_SET_ITEM(tuple.get(), 0, u128_to_int(row.elapsed_ns).release());
  PyTuple_SET_ITEM(tuple.get(), 1, Ref::check(PyFloat_FromDouble(row.best_value)).release());
  PyTuple_SET_ITEM(tuple.get(), 2, Ref::check(PyFloat_FromDouble(row.current_value)).release());
  PyTuple_SET_ITEM(tuple.get(), 3,
                   Ref::check(PyLong_FromUnsignedLongLong(row.iteration)).release());
  return tuple;
}

Ref index_list(const std::vector<std::uint32_t>& values) {
  Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(values.size())));
  for (std::size_t k = 0; k < values.size(); ++k) {
    Ref item = Ref::check(PyLong_FromUnsignedLong(values[k]));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), item.release());
  }
  return list;
}

Ref run_log_to_list(const RunLog& log) {
  Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(log.size())));
  for (std::size_t k = 0; k < log.size(); ++k)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), row_to_tuple(log[k]).release());
  return list;
}

}  // namespace vornik::py
