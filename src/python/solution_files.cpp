// Solution files from Python: tours and assignments are lists of ints
// counted from 0; the files count from 1. read_qaplib_solution returns a
// struct sequence that unpacks as (permutation, value) and also says how the
// file was read (zero_based, inverse).
#include "python/solution_files.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/failure.h"
#include "io/qaplib_solution_file.h"
#include "io/tsplib_tour_file.h"
#include "python/errors.h"
#include "python/interruptible.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/results.h"

namespace vornik::py {
namespace {

// Shared by the four signatures below, so the path is argument 0 in each function here.
const Param kFile{"file", "str"};
const MethodSignature kReadTour{
    "read_tsplib_tour()",
    {kFile},
    "List[int]",
    "A TSPLIB tour file (TOUR_SECTION ended by -1 or EOF): node k is city k - 1."};
const MethodSignature kWriteTour{
    "write_tsplib_tour()",
    {kFile, {"tour", "Union[Sequence[_Int], _Buffer]"}, {"name", "Optional[str]", true, true}},
    "None",
    "Writes NAME (default: the file name without its folder), TYPE : TOUR, DIMENSION\n"
    "and the TOUR_SECTION, nodes counted from 1."};
const MethodSignature kReadSolution{
    "read_qaplib_solution()",
    {kFile, {"evaluation", "Optional[Evaluation]", true}},
    "QaplibSolution",
    "A QAPLIB .sln file (n, the value, the permutation), counted from 1 in the file\n"
    "and from 0 in the result. With an evaluation, the reading (as listed or\n"
    "inverted) whose value is the one the file states; ValueError if neither."};
const MethodSignature kWriteSolution{
    "write_qaplib_solution()",
    {kFile, {"assignment", "Union[Sequence[_Int], _Buffer]"}, {"value", "_Float"}},
    "None",
    "Writes \"n value\", then the assignment counted from 1, twenty entries a line."};

// The order of the fields is the order of the slots read_solution fills (0 permutation, 1 value, 2
// zero_based, 3 inverse), and solution_type makes the first two the tuple part. Moving a field
// means changing both.
const ResultRecord kSolutionRecord{
    "QaplibSolution",
    "Tuple[List[int], float]",
    "A QAPLIB solution file read back: unpacks as (permutation, value); the attributes\n"
    "zero_based and inverse say how the file was read.",
    {
        {"permutation", "List[int]",
         "The permutation in this library's convention, counted from 0."},
        {"value", "float", "The value the file states."},
        {"zero_based", "bool", "True when the file counts from 0 instead of QAPLIB's 1."},
        {"inverse", "Optional[bool]",
         "True when the file lists the inverse permutation, False when it lists this\n"
         "library's, None when no evaluation was given to tell."},
    }};

// The struct sequence type, made on first use from the record and kept for
// the process.
PyTypeObject* solution_type() {
  static PyTypeObject* type = nullptr;
  if (type == nullptr) {
    // Static because desc holds the pointer that fields.data() gives: the vector has to outlive it
    // and must not grow once desc is built. The entry of two nulls ends the list, since Python
    // finds its length by looking for a null name.
    static std::vector<PyStructSequence_Field> fields;
    for (const ResultField& f : kSolutionRecord.fields) fields.push_back({f.name, f.doc});
    fields.push_back({nullptr, nullptr});
    static PyStructSequence_Desc desc = {
        "vornik.QaplibSolution", kSolutionRecord.doc, fields.data(),
        2,  // (permutation, value) as a tuple; the rest as attributes only
    };
    type = PyStructSequence_NewType(&desc);
    if (type == nullptr) throw_error_already_set();
  }
  return type;
}

// Integers as cities 0..2**32-1; the permutation check comes after.
std::vector<std::uint32_t> cities(const std::vector<std::int64_t>& values, const char* what) {
  // The limit is the length of the list, not the 32-bit range: {0, 2, 3} is rejected with "tour[2]
  // = 3 is outside 0..2". The test is made in 64 bits before the narrowing cast, so a large value
  // cannot wrap into a valid city. Duplicates such as {0, 0, 1} pass here, and an empty list gives
  // an empty result.
  std::vector<std::uint32_t> out;
  out.reserve(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (values[k] < 0 || values[k] >= static_cast<std::int64_t>(values.size()))
      throw Rejection(std::string(what) + "[" + std::to_string(k) +
                      "] = " + std::to_string(values[k]) + " is outside 0.." +
                      std::to_string(values.size() == 0 ? 0 : values.size() - 1));
    out.push_back(static_cast<std::uint32_t>(values[k]));
  }
  return out;
}

// The file name without its folder, the default NAME of a written tour.
std::string base_name(const std::string& path) {
  // Without a slash the whole path is the name, otherwise what follows the last one:
  // "runs/a/best.tour" gives "best.tour". A path that ends in a slash gives an empty name.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

PyObject* read_tour(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kReadTour, args, kwargs);
    const std::string path = a.to_text(0);
    // path is a C++ copy made beforehand, so the lambda that reads the file touches no Python
    // object; the list is built only after it has returned.
    return index_list(interruptible([&] { return read_tsplib_tour(path); })).release();
  });
}

PyObject* write_tour(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kWriteTour, args, kwargs);
    const std::string path = a.to_text(0);
    // The whole tour is converted and range-checked before the file is touched, so a city rejected
    // here leaves an existing file as it was.
    const std::vector<std::uint32_t> tour = cities(a.to_i64_list(1), "tour");
    const std::string name = a.present(2) ? a.to_text(2) : base_name(path);
    interruptible([&] {
      write_tsplib_tour(path, tour, name);
      return true;
    });
    return none();
  });
}

PyObject* read_solution(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kReadSolution, args, kwargs);
    const std::string path = a.to_text(0);
    // Null when no evaluation was given. That null decides two things below: the permutation is
    // returned as file.permutation holds it, and the inverse field becomes None.
    const Evaluation* evaluation =
        a.present(1) ? &unwrap<Evaluation>(a.to_instance(1, class_object(kEvaluation))) : nullptr;
    // Got before the file is read, so a failure to make the type is raised without opening it.
    PyTypeObject* type = solution_type();
    const QaplibSolutionFile file = interruptible([&] { return read_qaplib_solution(path); });
    bool inverse = false;
    const std::vector<std::uint32_t> state =
        evaluation != nullptr ? qaplib_solution_state(file, *evaluation, path, inverse)
                              : file.permutation;
    // PyStructSequence_SetItem takes over the reference it is given, hence release() on each item;
    // the shared True, False and None go through Ref::borrow first so that the slot has a count of
    // its own to give up later.
    Ref result = Ref::check(PyStructSequence_New(type));
    PyStructSequence_SetItem(result.get(), 0, index_list(state).release());
    PyStructSequence_SetItem(result.get(), 1, Ref::check(PyFloat_FromDouble(file.value)).release());
    PyStructSequence_SetItem(result.get(), 2,
                             Ref::borrow(file.zero_based ? Py_True : Py_False).release());
    // The flag has a meaning only when an evaluation was there to tell the two readings apart:
    // without one it is None, not False, although the local inverse is still false.
    PyObject* inverse_flag = evaluation == nullptr ? Py_None : inverse ? Py_True : Py_False;
    PyStructSequence_SetItem(result.get(), 3, Ref::borrow(inverse_flag).release());
    return result.release();
  });
}

PyObject* write_solution(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kWriteSolution, args, kwargs);
    const std::string path = a.to_text(0);
    const std::vector<std::uint32_t> assignment = cities(a.to_i64_list(1), "assignment");
    // Written as the caller states it: nothing here recomputes it from the assignment, as no
    // evaluation is passed.
    const double value = a.to_f64(2);
    interruptible([&] {
      write_qaplib_solution(path, assignment, value);
      return true;
    });
    return none();
  });
}

}  // namespace

PyObject* qaplib_solution_type() {
  // solution_type reports failure by throwing with the Python error already set. Callers of this
  // function follow the C convention, so the exception becomes null and the error stays set.
  try {
    return reinterpret_cast<PyObject*>(solution_type());
  } catch (const ErrorAlreadySet&) {
    return nullptr;
  }
}

const ResultRecord& qaplib_solution_record() { return kSolutionRecord; }

PyMethodDef* solution_file_defs() {
  constexpr int kFunction = METH_VARARGS | METH_KEYWORDS;
  // Built on the first call and then reused: Python's function objects keep pointers into the
  // table, so it has to last as long as they do.
  static PyMethodDef* const table = method_table({
      {method_cast(read_tour), kFunction, kReadTour},
      {method_cast(write_tour), kFunction, kWriteTour},
      {method_cast(read_solution), kFunction, kReadSolution},
      {method_cast(write_solution), kFunction, kWriteSolution},
  });
  return table;
}

}  // namespace vornik::py
