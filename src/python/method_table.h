// Method tables built from the methods' signatures, so that the parameters a
// method matches and the text signature it shows cannot drift apart.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "python/args.h"

namespace vornik::py {

struct MethodEntry {
  PyCFunction function;
  int flags;
  const MethodSignature& signature;
};

// "name(...)\n--\n\n" and the signature's doc: the form from which both
// interpreters take a builtin's __text_signature__ and __doc__. Members of a
// class without METH_STATIC take "$self".
std::string doc_of(const MethodEntry& entry);

// A null-terminated table, with each name and doc string taken from the
// entry's signature. Never freed: the interpreter's method objects point into
// it for as long as the process lives, finalization included.
PyMethodDef* method_table(std::initializer_list<MethodEntry> entries);

// The entries a table returned by method_table was built from, in order.
const std::vector<MethodEntry>& entries_of(const PyMethodDef* table);

}  // namespace vornik::py
