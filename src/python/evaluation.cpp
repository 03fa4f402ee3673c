// Evaluation: static constructors of the objective values, from Python data
// or from travelling-salesman files.
#include "problem/evaluation.h"

#include <cmath>
#include <string>
#include <variant>

#include "common/failure.h"
#include "common/interruption.h"
#include "common/matrix_rows.h"
#include "common/point_distance.h"
#include "io/io.h"
#include "io/qaplib.h"
#include "io/tsplib.h"
#include "io/tsplib_evaluation.h"
#include "problem/permutation.h"
#include "python/custom_objectives.h"
#include "python/errors.h"
#include "python/evaluation_views.h"
#include "python/interruptible.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/results.h"
#include "python/saving.h"
#include "serial/saved.h"
#include "tour/greedy_tour.h"

namespace vornik::py {
namespace {

// Python passes no receiver to a static method, so the functions registered with these flags leave
// their first parameter unnamed.
constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;

const Param kWeights{"weights", "_Vector"};
const Param kMaxFill{"max_fill", "_Float"};
const Param kFile{"file", "str"};

const MethodSignature kEmptyBins{"Evaluation.empty_bins()", {kWeights, kMaxFill}, "Evaluation"};
const MethodSignature kEmptySpace{"Evaluation.empty_space()", {kWeights, kMaxFill}, "Evaluation"};
const MethodSignature kEmptySpaceExp{
    "Evaluation.empty_space_exp()", {kWeights, kMaxFill}, "Evaluation"};
const MethodSignature kBinPacking{
    "Evaluation.bin_packing()",
    {kWeights, kMaxFill},
    "Evaluation",
    "Next-fit bins minus half their mean squared fill ratio: ceil(value) is the\n"
    "number of bins, and among equal counts fuller bins score lower."};
const MethodSignature kPacking{
    "Evaluation.packing()",
    {{"state", "Union[Sequence[_Int], _Buffer]"}},
    "List[List[int]]",
    "The bins a state (a permutation of 0..n-1) packs into under a bin kind,\n"
    "each the item indices in packing order."};
const MethodSignature kTsp{
    "Evaluation.tsp()",
    {{"distance_matrix", "_Matrix"}},
    "Evaluation",
    "Rows may differ in length; rows with no entries at all raise ValueError."};
const MethodSignature kQap{
    "Evaluation.qap()", {{"distance_matrix", "_Matrix"}, {"flow_matrix", "_Matrix"}}, "Evaluation"};
const MethodSignature kQapFull{
    "Evaluation.qap_full()",
    {{"a", "_Matrix"}, {"b", "_Matrix"}},
    "Evaluation",
    "QAPLIB's objective: the sum over all i, j of a[i][j] * b[p[i]][p[j]], where\n"
    "position i of the state holds p[i]; a and b both n x n (ValueError otherwise)."};
const MethodSignature kFromDistMatrix{"Evaluation.tsp_from_dist_matrix()", {kFile}, "Evaluation"};
const MethodSignature kFromCoord2d{"Evaluation.tsp_from_coord2d()", {kFile}, "Evaluation"};
const MethodSignature kFromDms{"Evaluation.tsp_from_dms()", {kFile}, "Evaluation"};
const MethodSignature kFromCoords{
    "Evaluation.tsp_from_coords()",
    {{"xy", "Sequence[Sequence[_Float]]"}, {"edge_weight_type", "Optional[str]", true}},
    "Evaluation"};
const MethodSignature kFromTsplib{
    "Evaluation.tsp_from_tsplib()",
    {kFile, {"points", "Optional[bool]", true, true}},
    "Evaluation",
    "A TSPLIB95 .tsp or .atsp file (TYPE TSP or ATSP) with TSPLIB's own distances."};
const MethodSignature kFromQaplib{"Evaluation.qap_from_qaplib()",
                                  {kFile},
                                  "Evaluation",
                                  "A QAPLIB .dat file, as qap_full of its two matrices."};
const MethodSignature kGreedyTour{
    "Evaluation.greedy_tour()",
    {},
    "List[int]",
    "Computes without the interpreter lock and hears Ctrl-C, as pickling does."};
const MethodSignature kReduce{"Evaluation.__reduce__()", {}};

// The four bin kinds differ in the core constructor alone, so it is a template argument. Positions
// 0 and 1 below follow the order {kWeights, kMaxFill} in each of their signatures; a signature
// with another order would need its own function.
template <Evaluation (*Build)(std::vector<double>, double)>
PyObject* bins(const MethodSignature& sig, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(sig, args, kwargs);
    std::vector<double> weights = a.to_f64_list(0);
    double max_fill = a.to_f64(1);
    return wrap(kEvaluation, Build(std::move(weights), max_fill));
  });
}

PyObject* empty_bins(PyObject*, PyObject* args, PyObject* kwargs) {
  return bins<Evaluation::empty_bins>(kEmptyBins, args, kwargs);
}
PyObject* empty_space(PyObject*, PyObject* args, PyObject* kwargs) {
  return bins<Evaluation::empty_space>(kEmptySpace, args, kwargs);
}
PyObject* empty_space_exp(PyObject*, PyObject* args, PyObject* kwargs) {
  return bins<Evaluation::empty_space_exp>(kEmptySpaceExp, args, kwargs);
}
PyObject* bin_packing(PyObject*, PyObject* args, PyObject* kwargs) {
  return bins<Evaluation::bin_packing>(kBinPacking, args, kwargs);
}

// An instance method, unlike the constructors: the evaluation comes from self, and its size is
// what the state's values are turned into a permutation against.
PyObject* packing(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kPacking, args, kwargs);
    const Evaluation& evaluation = receiver<Evaluation>(self, kEvaluation);
    const auto values = a.to_i64_list(0);
    const Packing bins = evaluation.packing(permutation_of(values, evaluation.size()));
    // The new list starts with empty slots, and each PyList_SET_ITEM takes over one reference. If
    // index_list throws at bin 2 of 5, the Ref drops the list, which may be freed with its
    // remaining slots still empty.
    Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(bins.size())));
    for (std::size_t b = 0; b < bins.size(); ++b)
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(b), index_list(bins[b]).release());
    return list.release();
  });
}

using Table = std::variant<Matrix, DenseMatrix>;

// Takes the table by value so that rows already in row form are moved out, not copied. A dense
// block is split into n rows.
Matrix rows_of(Table t) {
  if (Matrix* rows = std::get_if<Matrix>(&t)) return std::move(*rows);
  const DenseMatrix& m = std::get<DenseMatrix>(t);
  return matrix_rows(m.values, m.n);
}

// A 2-D buffer of rows without entries is refused before its rows are built.
ShapeCheck entries_in(const char* name) {
  // The check captures the pointer, not the text, so name must outlive it; the callers pass string
  // literals.
  return
      [name](std::size_t rows, std::size_t cols) { Evaluation::require_entries(name, rows, cols); };
}

PyObject* tsp(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kTsp, args, kwargs);
    Table distance = a.to_f64_table(0, entries_in("distance_matrix"));
    // A square block is handed over whole, without building a vector per row; the other
    // alternative holds rows that may differ in length.
    if (auto* dense = std::get_if<DenseMatrix>(&distance))
      return wrap(kEvaluation, Evaluation::tsp_dense(std::move(*dense)));
    return wrap(kEvaluation, Evaluation::tsp(std::get<Matrix>(std::move(distance))));
  });
}

PyObject* qap(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kQap, args, kwargs);
    Table distance = a.to_f64_table(0, entries_in("distance_matrix"));
    // Converted after the distances, so when both arguments are bad the error is about
    // distance_matrix.
    Table flow = a.to_f64_table(1, entries_in("flow_matrix"));
    // Two square blocks go straight in; any other mix is read row by row.
    if (auto* d = std::get_if<DenseMatrix>(&distance))
      if (auto* f = std::get_if<DenseMatrix>(&flow))
        return wrap(kEvaluation, Evaluation::qap_dense(std::move(*d), std::move(*f)));
    // Reached when at least one table is in row form. The dense branch moves nothing unless both
    // tests succeed, so both tables are still intact here.
    return wrap(kEvaluation,
                Evaluation::qap(rows_of(std::move(distance)), rows_of(std::move(flow))));
  });
}

// Points are counted from 0: for p = 4, coordinates = 3 and dim = 2 the text reads "point 4 has 3
// coordinates, expected 2 (x, y)". The wording knows dimensions 2 and 3 alone.
[[noreturn]] void refuse_point(std::size_t p, std::size_t coordinates, std::size_t dim) {
  throw Rejection("argument 'xy': point " + std::to_string(p) + " has " +
                  std::to_string(coordinates) + " coordinates, expected " +
                  (dim == 2 ? "2 (x, y)" : "3 (x, y, z)"));
}

// Points as rows of finite numbers, as many as the rule takes, flattened.
// A GEO coordinate must also have a finite angle (beyond about 5.7e307 its
// conversion to radians overflows), or the points could not be restored.
std::vector<double> flat_points(const Matrix& rows, PointRule rule) {
  // Coordinate c of point p ends up at index p * dim + c, so {{1, 2}, {3, 4}} becomes {1, 2, 3,
  // 4}. An empty input gives an empty vector.
  const std::size_t dim = point_dimension(rule);
  std::vector<double> points;
  points.reserve(dim * rows.size());
  for (std::size_t p = 0; p < rows.size(); ++p) {
    // Checked for each row: rows read from sequences may differ in length, and one of another
    // length would shift all the points after it in the flat vector.
    if (rows[p].size() != dim) refuse_point(p, rows[p].size(), dim);
    for (double c : rows[p]) {
      if (!std::isfinite(c))
        throw Rejection("argument 'xy': point " + std::to_string(p) +
                        " has a coordinate that is not finite");
      if (rule == PointRule::Geo && !std::isfinite(geo_radians(c)))
        throw Rejection("argument 'xy': point " + std::to_string(p) +
                        " has a coordinate too large for GEO (its angle is not finite)");
      points.push_back(c);
    }
  }
  return points;
}

// The coordinates a point must have, when 'edge_weight_type' is absent or
// already names a rule; 0 when that is known only once it is converted,
// which comes after 'xy'.
std::size_t known_dimension(const Args& a) {
  // Index 1 is 'edge_weight_type'. The default must be the same rule tsp_from_coords starts from,
  // or the early check would refuse shapes the later one accepts.
  if (!a.present(1)) return point_dimension(PointRule::Euclidean);
  // Not a string: 0 postpones the complaint to the argument's own conversion, which follows that
  // of 'xy'.
  if (!PyUnicode_Check(a.raw(1))) return 0;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(a.raw(1), &size);
  if (utf8 == nullptr) {
    // An error left set here would still be pending while 'xy' is converted and could be mistaken
    // for a failure there.
    PyErr_Clear();  // raised again when the argument is converted
    return 0;
  }
  PointRule rule = PointRule::Euclidean;
  // An unknown name is no error yet; tsp_from_coords rejects it after reading 'xy', with the list
  // of accepted names.
  if (!tsplib_point_rule(std::string(utf8, static_cast<std::size_t>(size)), rule)) return 0;
  return point_dimension(rule);
}

PyObject* tsp_from_coords(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kFromCoords, args, kwargs);
    // Found before 'xy' is converted, so that a buffer of the wrong width is refused early. With
    // no edge_weight_type, a 5 x 3 buffer is refused as point 0 having 3 coordinates where 2 are
    // expected.
    const std::size_t known = known_dimension(a);
    Matrix rows = a.to_f64_matrix(0, [known](std::size_t count, std::size_t cols) {
      // Without rows there is no point 0 to name, so an empty array passes here whatever its
      // width.
      if (known != 0 && count > 0 && cols != known) refuse_point(0, cols, known);
    });
    PointRule rule = PointRule::Euclidean;
    if (a.present(1)) {
      const std::string name = a.to_text(1);
      if (!tsplib_point_rule(name, rule))
        throw Rejection("argument 'edge_weight_type': '" + name + "' is not a coordinate type (" +
                        tsplib_point_rule_names() + ")");
    }
    // Needs the final rule, since both the number of coordinates and the GEO angle check depend on
    // it.
    std::vector<double> points = flat_points(rows, rule);
    return wrap(kEvaluation, Evaluation::tsp_coords(rule, std::move(points)));
  });
}

PyObject* greedy_tour(PyObject* self, PyObject*) {
  return guarded([&] {
    const Evaluation& evaluation = receiver<Evaluation>(self, kEvaluation);
    // The computation touches no Python object, as it may run without the interpreter lock. The
    // evaluation stays alive through the caller's reference to self, and the list is built after
    // the lock is back.
    State tour = interruptible([&] { return vornik::greedy_tour(evaluation); });
    return index_list(tour).release();
  });
}

PyObject* qap_full(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kQapFull, args, kwargs);
    // Both must be n x n (n = the rows of 'a'), refused before the rows of a
    // 2-D buffer are built.
    Matrix first = a.to_f64_matrix(0, [](std::size_t rows, std::size_t cols) {
      Evaluation::require_square_shape("a", rows, cols, rows, "");
    });
    // The row count of 'a' fixes the size demanded of 'b', so 'a' must be converted first. With a
    // 3 x 3 'a', a 4 x 4 buffer for 'b' is refused before its rows are built.
    const std::size_t n = first.size();
    Matrix second = a.to_f64_matrix(1, [n](std::size_t rows, std::size_t cols) {
      Evaluation::require_square_shape("b", rows, cols, n, " (as many as 'a')");
    });
    return wrap(kEvaluation, Evaluation::qap_full(std::move(first), std::move(second)));
  });
}

// Read is one of the file readers that return a distance matrix; as a template argument it lets
// the three public functions share this body and differ in reader and signature.
template <Matrix (*Read)(const std::string&)>
PyObject* from_file(const MethodSignature& sig, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(sig, args, kwargs);
    // Copied into a C++ string up front, so the reading inside interruptible uses no Python
    // object. Wrapping the result creates one and therefore stays outside.
    const std::string path = a.to_text(0);
    return wrap(kEvaluation, interruptible([&] { return Evaluation::tsp(Read(path)); }));
  });
}

PyObject* tsp_from_dist_matrix(PyObject*, PyObject* args, PyObject* kwargs) {
  return from_file<read_distance_matrix>(kFromDistMatrix, args, kwargs);
}
PyObject* tsp_from_coord2d(PyObject*, PyObject* args, PyObject* kwargs) {
  return from_file<read_coord2d_to_distance_matrix>(kFromCoord2d, args, kwargs);
}
PyObject* tsp_from_dms(PyObject*, PyObject* args, PyObject* kwargs) {
  return from_file<read_dms_to_distance_matrix>(kFromDms, args, kwargs);
}

PyObject* tsp_from_tsplib(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kFromTsplib, args, kwargs);
    const std::string path = a.to_text(0);
    // The argument has three states: absent leaves the choice automatic, True asks for points,
    // False for a table.
    TsplibStorage storage = TsplibStorage::Automatic;
    if (a.present(1)) storage = a.to_bool(1) ? TsplibStorage::Points : TsplibStorage::Table;
    return wrap(kEvaluation,
                interruptible([&] { return tsplib_evaluation(read_tsplib(path), path, storage); }));
  });
}

PyObject* qap_from_qaplib(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kFromQaplib, args, kwargs);
    const std::string path = a.to_text(0);
    return wrap(kEvaluation, interruptible([&] {
                  // Reading and splitting both flat n x n arrays into rows happen inside
                  // interruptible, so that a large instance does not hold the interpreter lock
                  // throughout. The instance is local, and the evaluation is built from the new
                  // rows.
                  const QaplibInstance q = read_qaplib(path);
                  return Evaluation::qap_full(matrix_rows(q.a, q.n), matrix_rows(q.b, q.n));
                }));
  });
}

PyObject* reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    const Evaluation& evaluation = receiver<Evaluation>(self, kEvaluation);
    // Only the serialization runs inside interruptible; reduce_to builds the Python result from
    // the finished bytes afterwards.
    return reduce_to(interruptible([&] { return serial::to_bytes(evaluation); }));
  });
}

}  // namespace

PyMethodDef* evaluation_methods() {
  // Built on the first call and shared by later ones. It has to outlive the type, since Python
  // keeps pointers to the method definitions. Flags must match each function's parameters: a
  // METH_VARARGS | METH_KEYWORDS function takes three, a METH_NOARGS one takes two, and
  // method_cast hides a mismatch from the compiler. Functions that read their receiver must not
  // get kStatic.
  static PyMethodDef* const table = method_table({
      {method_cast(empty_bins), kStatic, kEmptyBins},
      {method_cast(empty_space), kStatic, kEmptySpace},
      {method_cast(empty_space_exp), kStatic, kEmptySpaceExp},
      {method_cast(bin_packing), kStatic, kBinPacking},
      {method_cast(tsp), kStatic, kTsp},
      {method_cast(qap), kStatic, kQap},
      {method_cast(qap_full), kStatic, kQapFull},
      {method_cast(custom_evaluation), kStatic, kCustom},
      {method_cast(tsp_from_dist_matrix), kStatic, kFromDistMatrix},
      {method_cast(tsp_from_coord2d), kStatic, kFromCoord2d},
      {method_cast(tsp_from_dms), kStatic, kFromDms},
      {method_cast(tsp_from_coords), kStatic, kFromCoords},
      {method_cast(greedy_tour), METH_NOARGS, kGreedyTour},
      {method_cast(packing), METH_VARARGS | METH_KEYWORDS, kPacking},
      {method_cast(tsp_from_tsplib), kStatic, kFromTsplib},
      {method_cast(qap_from_qaplib), kStatic, kFromQaplib},
      {method_cast(reduce), METH_NOARGS, kReduce},
      {method_cast(evaluation_points), METH_NOARGS, kEvaluationPoints},
      {method_cast(evaluation_copy), METH_NOARGS, kEvaluationCopy},
      {method_cast(evaluation_deep_copy), METH_VARARGS | METH_KEYWORDS, kEvaluationDeepCopy},
  });
  return table;
}
// Gives the type a plain function to point to, with the wrapped C++ type fixed to Evaluation.
void dealloc_evaluation(PyObject* self) { dealloc_wrapper<Evaluation>(self); }

}  // namespace vornik::py
