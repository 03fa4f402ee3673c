// One dispatch path for every method: a method is described by data (its
// qualified name and parameters) and a single matcher turns (args, kwargs)
// into matched objects; one converter per native type turns those into
// native values, prefixing TypeErrors with the parameter's name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "python/conversions.h"
#include "python/py_ref.h"

namespace vornik::py {

struct Param {
  const char* name;
  // The annotation the type stub gives it, in the stub's own aliases
  // ("_Int", "Optional[Termination]", ...).
  const char* type;
  bool optional = false;
  // Given only by keyword; such parameters come last and are optional.
  bool keyword_only = false;
  // The default an optional parameter shows in the text signature; the
  // method's own code applies it when the argument is omitted or None.
  const char* shown_default = "None";
};

// What a method accepts and returns, in one place: the matcher below reads
// it, the method's doc string (and so its text signature) is rendered from
// it, and scripts/generate_stub.py writes the type stub from it.
struct MethodSignature {
  const char* qualname;  // "Class.method()" or "function()"
  std::vector<Param> params;
  // The stub's return annotation; null for the private methods the stub
  // leaves out (__reduce__, __copy__, ...).
  const char* returns = nullptr;
  // Shown after the text signature as __doc__, and as the stub's docstring.
  const char* doc = "";
};

// The matched arguments of one call, converted on request in parameter order.
class Args {
 public:
  // Matches or throws ErrorAlreadySet with the TypeError of a wrong call.
  Args(const MethodSignature& sig, PyObject* args, PyObject* kwargs);

  // Borrowed; NULL when the parameter was omitted.
  PyObject* raw(std::size_t k) const { return items_[k]; }
  // False when the parameter was omitted or given as None.
  bool present(std::size_t k) const { return items_[k] != nullptr && items_[k] != Py_None; }

  // The converters of python/conversions.h, on parameter k.
  bool to_bool(std::size_t k) const;
  PyObject* to_callable(std::size_t k) const;  // borrowed
  double to_f64(std::size_t k) const;
  std::uint64_t to_u64(std::size_t k) const;
  std::uint32_t to_index(std::size_t k) const;
  std::int32_t to_i32(std::size_t k) const;
  std::string to_text(std::size_t k) const;
  std::vector<double> to_f64_list(std::size_t k) const;
  std::vector<std::vector<double>> to_f64_matrix(std::size_t k, const ShapeCheck& check) const;
  std::variant<std::vector<std::vector<double>>, DenseMatrix> to_f64_table(
      std::size_t k, const ShapeCheck& check) const;
  std::vector<std::uint64_t> to_u64_list(std::size_t k) const;
  std::vector<std::int64_t> to_i64_list(std::size_t k) const;
  PyObject* to_instance(std::size_t k, PyTypeObject* type) const;  // borrowed
  // The returned references keep the instances alive for the call.
  std::vector<Ref> to_instance_list(std::size_t k, PyTypeObject* type) const;

 private:
  template <class F>
  auto convert(std::size_t k, F&& f) const;

  const MethodSignature& signature_;
  std::vector<PyObject*> items_;
};

}  // namespace vornik::py
