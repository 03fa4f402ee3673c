// The module's surface as data: its classes (with their method tables, whose
// entries carry each signature, annotation and doc) and its result types.
// The module is built from these records, and _api() hands them to Python as
// plain tuples, from which scripts/generate_stub.py writes vornik.pyi.
#pragma once

#include <initializer_list>
#include <vector>

#include "python/object_model.h"
#include "python/py_ref.h"

namespace vornik::py {

struct ClassRecord {
  ClassId id;
  const char* name;
  const char* doc;  // the class's __doc__ and the stub's class docstring
  PyMethodDef* (*methods)();
  destructor dealloc;
};

// A field of a result type (a struct sequence), with its stub annotation.
struct ResultField {
  const char* name;
  const char* type;
  const char* doc;
};

struct ResultRecord {
  const char* name;
  const char* base;  // the stub's base class, e.g. "Tuple[List[int], float]"
  const char* doc;
  std::vector<ResultField> fields;
};

// ((class name, doc, (method, ...)), ...), (function, ...),
// ((result name, base, doc, ((field, type, doc), ...)), ...)
// where a method or function is (name, static, (param, ...), returns, doc)
// and a param is (name, annotation, shown default or None, keyword only).
// Annotations of private methods are None.
Ref surface_records(const std::vector<ClassRecord>& classes,
                    std::initializer_list<const PyMethodDef*> function_tables,
                    std::initializer_list<const ResultRecord*> results);

}  // namespace vornik::py
