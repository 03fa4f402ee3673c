#include "python/method_table.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace vornik::py {
namespace {

// The qualified name is "Class.method()" or "function()".
bool belongs_to_class(const MethodSignature& sig) { return std::strchr(sig.qualname, '.'); }

// "LocalSearch.run()" gives "run"; a name without a dot, such as "f()", is read from its start and
// gives "f".
std::string name_of(const MethodSignature& sig) {
  const char* start = std::strrchr(sig.qualname, '.');
  start = start != nullptr ? start + 1 : sig.qualname;
  return std::string(start, std::strcspn(start, "("));
}

// The strings the table points into, kept together with it.
struct StoredTable {
  std::vector<MethodEntry> entries;
  std::vector<std::string> names;
  std::vector<std::string> docs;
  std::vector<PyMethodDef> defs;
};

// Every table made, for entries_of. Tables are made once each, while the
// module initialises, under the interpreter lock.
std::vector<const StoredTable*>& stored_tables() {
  static auto* tables = new std::vector<const StoredTable*>;
  return *tables;
}

}  // namespace

std::string doc_of(const MethodEntry& entry) {
  const MethodSignature& sig = entry.signature;
  std::string text = name_of(sig) + "(";
  const char* separator = "";
  if (belongs_to_class(sig) && (entry.flags & METH_STATIC) == 0) {
    text += "$self";
    separator = ", ";
  }
  bool keyword_only_started = false;
  for (const Param& p : sig.params) {
    text += separator;
    separator = ", ";
    if (p.keyword_only && !keyword_only_started) {
      text += "*, ";
      keyword_only_started = true;
    }
    text += p.name;
    if (p.optional) text += std::string("=") + p.shown_default;
  }
  return text + ")\n--\n\n" + sig.doc;
}

PyMethodDef* method_table(std::initializer_list<MethodEntry> entries) {
  auto* stored = new StoredTable;
  for (const MethodEntry& entry : entries) {
    stored->entries.push_back(entry);
    stored->names.push_back(name_of(entry.signature));
    stored->docs.push_back(doc_of(entry));
  }
  // Pointers are taken only once the strings no longer move.
  std::size_t k = 0;
  for (const MethodEntry& entry : entries) {
    stored->defs.push_back(PyMethodDef{stored->names[k].c_str(), entry.function, entry.flags,
                                       stored->docs[k].c_str()});
    ++k;
  }
  stored->defs.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  stored_tables().push_back(stored);
  return stored->defs.data();
}

const std::vector<MethodEntry>& entries_of(const PyMethodDef* table) {
  for (const StoredTable* stored : stored_tables())
    if (stored->defs.data() == table) return stored->entries;
  throw std::logic_error("entries_of: a table that method_table did not make");
}

}  // namespace vornik::py
