// The matcher: (args, kwargs) against a method's parameters, with the
// interpreter's own wording for a call that does not fit.
#include "python/args.h"

namespace vornik::py {
namespace {

std::string quote(const char* name) { return std::string("'") + name + "'"; }

// Adds "argument '<name>': " to a pending TypeError, keeping it as the cause.
[[noreturn]] void rethrow_with_prefix(const char* param) {
  // Only a TypeError gets the prefix; an error of another type, such as an OverflowError, goes on
  // unchanged so that callers can still catch it by its type.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_error_already_set();
  PyObject *type, *value, *traceback;
  // Fetching clears the pending error and hands over its three references, which the Refs then own
  // even if a later step throws. Normalizing turns the value into a real exception instance,
  // needed both for its text and as a cause.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref t = Ref::steal(type), v = Ref::steal(value), tb = Ref::steal(traceback);
  // Fetch returns the traceback apart from the exception, so it is attached again, or the cause
  // would be shown without it.
  if (tb) PyException_SetTraceback(v.get(), tb.get());
  Ref text = Ref::check(PyObject_Str(v.get()));
  Ref message = Ref::check(PyUnicode_FromFormat("argument '%s': %U", param, text.get()));
  Ref replacement =
      Ref::check(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
  PyException_SetCause(replacement.get(), v.release());  // steals the cause
  PyErr_SetObject(PyExc_TypeError, replacement.get());
  throw_error_already_set();
}

}  // namespace

// Binds the call in three steps: positional arguments by index, keywords by name, then a check for
// required parameters left empty. The items are borrowed from args and kwargs, so both must
// outlive this object. A null item marks a parameter the call did not give.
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
  // This check has to come before the copy below, since items_ has one slot per parameter and the
  // copy does no bounds check of its own.
  if (static_cast<std::size_t>(given) > positional) {
    std::string text = std::string(sig.qualname) + " takes ";
    // With three positional parameters, one of them optional, a call with four arguments reads
    // "takes from 2 to 3 positional arguments but 4 were given".
    if (required == positional)
      text += std::to_string(positional);
    else
      text += "from " + std::to_string(required) + " to " + std::to_string(positional);
    text += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") +
            " given";
    throw_type_error(text);
  }
  for (Py_ssize_t k = 0; k < given; ++k) items_[k] = PyTuple_GET_ITEM(args, k);
  if (kwargs != nullptr) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key))
        throw_type_error(std::string(sig.qualname) + " keywords must be strings");
      // The whole str is compared: a name with an embedded NUL or a lone
      // surrogate matches no parameter and is reported as given.
      std::size_t k = 0;
      while (k < n && PyUnicode_CompareWithASCIIString(key, sig.params[k].name) != 0) ++k;
      if (k == n) {
        PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.qualname,
                     key);
        throw_error_already_set();
      }
      // The slot is already taken when a positional argument filled it, as in f(1, a=2) where a is
      // the first parameter.
      if (items_[k] != nullptr)
        throw_type_error(std::string(sig.qualname) + " got multiple values for argument " +
                         quote(sig.params[k].name));
      items_[k] = value;
    }
  }
  // All missing names are gathered first, so that one error lists them together.
  std::vector<const char*> missing;
  for (std::size_t k = 0; k < n; ++k)
    if (!sig.params[k].optional && items_[k] == nullptr) missing.push_back(sig.params[k].name);
  if (!missing.empty()) {
    std::string text = std::string(sig.qualname) + " missing " + std::to_string(missing.size()) +
                       " required positional argument" + (missing.size() == 1 ? "" : "s") + ": ";
    // Two names are joined as 'a' and 'b', three as 'a', 'b', and 'c', with a comma before the
    // last "and" only from three names up.
    for (std::size_t k = 0; k < missing.size(); ++k) {
      if (k > 0)
        text += missing.size() == 2 ? " and " : (k + 1 == missing.size() ? ", and " : ", ");
      text += quote(missing[k]);
    }
    throw_type_error(text);
  }
}

// Runs one converter on item k and names the parameter if it fails. An omitted optional parameter
// reaches f as null. Only ErrorAlreadySet, which stands for a pending Python error, is caught;
// other C++ exceptions pass through without the prefix. The return type is deduced, so this
// definition must stay above the accessors that use it.
template <class F>
auto Args::convert(std::size_t k, F&& f) const {
  try {
    return f(items_[k]);
  } catch (const ErrorAlreadySet&) {
    rethrow_with_prefix(signature_.params[k].name);
  }
}

bool Args::to_bool(std::size_t k) const { return convert(k, bool_from); }

PyObject* Args::to_callable(std::size_t k) const { return convert(k, callable_from); }

double Args::to_f64(std::size_t k) const { return convert(k, f64_from); }

std::uint64_t Args::to_u64(std::size_t k) const { return convert(k, u64_from); }

std::uint32_t Args::to_index(std::size_t k) const { return convert(k, index_from); }

std::int32_t Args::to_i32(std::size_t k) const { return convert(k, i32_from); }

std::string Args::to_text(std::size_t k) const { return convert(k, text_from); }

std::vector<double> Args::to_f64_list(std::size_t k) const { return convert(k, f64_list_from); }

// convert passes only the object, so the lambda carries the shape check along. Capturing it by
// reference is enough because the lambda runs before this call returns.
std::vector<std::vector<double>> Args::to_f64_matrix(std::size_t k, const ShapeCheck& check) const {
  return convert(k, [&check](PyObject* o) { return f64_matrix_from(o, check); });
}

std::variant<std::vector<std::vector<double>>, DenseMatrix> Args::to_f64_table(
    std::size_t k, const ShapeCheck& check) const {
  return convert(k, [&check](PyObject* o) { return f64_table_from(o, check); });
}

std::vector<std::int64_t> Args::to_i64_list(std::size_t k) const {
  return convert(k, i64_list_from);
}

std::vector<std::uint64_t> Args::to_u64_list(std::size_t k) const {
  return convert(k, u64_list_from);
}

PyObject* Args::to_instance(std::size_t k, PyTypeObject* type) const {
  return convert(k, [type](PyObject* o) { return instance_from(o, type); });
}

// The elements come back as Refs, so the result holds its own references to them.
std::vector<Ref> Args::to_instance_list(std::size_t k, PyTypeObject* type) const {
  return convert(k, [type](PyObject* seq) { return instance_list_from(seq, type); });
}

}  // namespace vornik::py
