/*
 * Turns the records the module is built from into nested tuples of strings, flags and None.
 * surface_records walks the classes, function tables and result types; method_records expands one
 * method table and param_record one parameter, and tuple_of assembles each level. The pieces are
 * held in Refs until a tuple takes them over, and the interpreter lock is needed throughout, as
 * Python objects are created.
 */
#include "python/surface_records.h"

#include <string>

#include "python/method_table.h"

namespace vornik::py {
namespace {

Ref text_or_none(const char* text) {
  return text == nullptr ? Ref::borrow(Py_None) : Ref::check(PyUnicode_FromString(text));
}

Ref flag(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

// A tuple of the given references, each stolen into it.
Ref tuple_of(std::vector<Ref> items) {
  Ref tuple = Ref::check(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  for (std::size_t k = 0; k < items.size(); ++k)
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(k), items[k].release());
  return tuple;
}

Ref param_record(const Param& p) {
  // The default is passed on only for an optional parameter. None in that place can therefore mean
  // a required parameter or an optional one with no text to show.
  return tuple_of({text_or_none(p.name), text_or_none(p.type),
                   text_or_none(p.optional ? p.shown_default : nullptr), flag(p.keyword_only)});
}

Ref method_records(const PyMethodDef* table) {
  std::vector<Ref> methods;
  for (const MethodEntry& entry : entries_of(table)) {
    const MethodSignature& sig = entry.signature;
    std::vector<Ref> params;
    for (const Param& p : sig.params) params.push_back(param_record(p));
    // methods.size() is the index of the current entry, because one record is pushed per turn: the
    // table and entries_of(table) have to run in the same order. The name comes from the table
    // since a signature's own name is the long form, such as "Termination.max_sec()".
    const PyMethodDef& def = table[methods.size()];
    methods.push_back(
        tuple_of({text_or_none(def.ml_name), flag((entry.flags & METH_STATIC) != 0),
                  tuple_of(std::move(params)), text_or_none(sig.returns), text_or_none(sig.doc)}));
  }
  return tuple_of(std::move(methods));
}

}  // namespace

Ref surface_records(const std::vector<ClassRecord>& classes,
                    std::initializer_list<const PyMethodDef*> function_tables,
                    std::initializer_list<const ResultRecord*> results) {
  std::vector<Ref> class_items;
  for (const ClassRecord& c : classes)
    class_items.push_back(
        tuple_of({text_or_none(c.name), text_or_none(c.doc), method_records(c.methods())}));
  std::vector<Ref> functions;
  for (const PyMethodDef* table : function_tables) {
    // Functions of all the tables end up in one flat list. Each record gets a reference of its
    // own, because this tuple is dropped at the end of the turn.
    Ref records = method_records(table);
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(records.get()); ++k)
      functions.push_back(Ref::borrow(PyTuple_GET_ITEM(records.get(), k)));
  }
  std::vector<Ref> result_items;
  for (const ResultRecord* r : results) {
    std::vector<Ref> fields;
    for (const ResultField& f : r->fields)
      fields.push_back(tuple_of({text_or_none(f.name), text_or_none(f.type), text_or_none(f.doc)}));
    result_items.push_back(tuple_of({text_or_none(r->name), text_or_none(r->base),
                                     text_or_none(r->doc), tuple_of(std::move(fields))}));
  }
  return tuple_of({tuple_of(std::move(class_items)), tuple_of(std::move(functions)),
                   tuple_of(std::move(result_items))});
}

}  // namespace vornik::py
