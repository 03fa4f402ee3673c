// Evaluation: static constructors of the objective values, from Python data
// or from travelling-salesman files.
#include "problem/evaluation.h"

#include <cmath>
#include <string>
#include <variant>

#include "common/failure.h"
#include "io/io.h"
#include "io/qaplib.h"
#include "io/tsplib.h"
#include "io/tsplib_evaluation.h"
#include "python/errors.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/results.h"
#include "python/saving.h"
#include "serial/saved.h"
#include "tour/greedy_tour.h"

namespace vornik::py {
namespace {

constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;

const MethodSignature kEmptyBins{"Evaluation.empty_bins()", {{"weights"}, {"max_fill"}}};
const MethodSignature kEmptySpace{"Evaluation.empty_space()", {{"weights"}, {"max_fill"}}};
const MethodSignature kEmptySpaceExp{"Evaluation.empty_space_exp()", {{"weights"}, {"max_fill"}}};
const MethodSignature kTsp{"Evaluation.tsp()", {{"distance_matrix"}}};
const MethodSignature kQap{"Evaluation.qap()", {{"distance_matrix"}, {"flow_matrix"}}};
const MethodSignature kQapFull{"Evaluation.qap_full()", {{"a"}, {"b"}}};
const MethodSignature kFromDistMatrix{"Evaluation.tsp_from_dist_matrix()", {{"file"}}};
const MethodSignature kFromCoord2d{"Evaluation.tsp_from_coord2d()", {{"file"}}};
const MethodSignature kFromDms{"Evaluation.tsp_from_dms()", {{"file"}}};
const MethodSignature kFromCoords{"Evaluation.tsp_from_coords()",
                                  {{"xy"}, {"edge_weight_type", true}}};
const MethodSignature kFromTsplib{"Evaluation.tsp_from_tsplib()",
                                  {{"file"}, {"points", true, true}}};
const MethodSignature kFromQaplib{"Evaluation.qap_from_qaplib()", {{"file"}}};
const MethodSignature kGreedyTour{"Evaluation.greedy_tour()", {}};
const MethodSignature kReduce{"Evaluation.__reduce__()", {}};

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

using Table = std::variant<Matrix, DenseMatrix>;

Matrix rows_of(Table t) {
  if (Matrix* rows = std::get_if<Matrix>(&t)) return std::move(*rows);
  const DenseMatrix& m = std::get<DenseMatrix>(t);
  Matrix rows(m.n);
  for (std::size_t p = 0; p < m.n; ++p)
    rows[p].assign(m.values.begin() + p * m.n, m.values.begin() + (p + 1) * m.n);
  return rows;
}

PyObject* tsp(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kTsp, args, kwargs);
    Table distance = a.to_f64_table(0);
    if (auto* dense = std::get_if<DenseMatrix>(&distance))
      return wrap(kEvaluation, Evaluation::tsp_dense(std::move(*dense)));
    return wrap(kEvaluation, Evaluation::tsp(std::get<Matrix>(std::move(distance))));
  });
}

PyObject* qap(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kQap, args, kwargs);
    Table distance = a.to_f64_table(0);
    Table flow = a.to_f64_table(1);
    // Two square blocks go straight in; any other mix is read row by row.
    if (auto* d = std::get_if<DenseMatrix>(&distance))
      if (auto* f = std::get_if<DenseMatrix>(&flow))
        return wrap(kEvaluation, Evaluation::qap_dense(std::move(*d), std::move(*f)));
    return wrap(kEvaluation,
                Evaluation::qap(rows_of(std::move(distance)), rows_of(std::move(flow))));
  });
}

// Points as rows of `dim` finite numbers, flattened.
std::vector<double> flat_points(const Matrix& rows, std::size_t dim) {
  std::vector<double> points;
  points.reserve(dim * rows.size());
  for (std::size_t p = 0; p < rows.size(); ++p) {
    if (rows[p].size() != dim)
      throw Rejection("argument 'xy': point " + std::to_string(p) + " has " +
                      std::to_string(rows[p].size()) + " coordinates, expected " +
                      (dim == 2 ? "2 (x, y)" : "3 (x, y, z)"));
    for (double c : rows[p]) {
      if (!std::isfinite(c))
        throw Rejection("argument 'xy': point " + std::to_string(p) +
                        " has a coordinate that is not finite");
      points.push_back(c);
    }
  }
  return points;
}

PyObject* tsp_from_coords(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kFromCoords, args, kwargs);
    Matrix rows = a.to_f64_matrix(0);
    PointRule rule = PointRule::Euclidean;
    if (a.present(1)) {
      const std::string name = a.to_text(1);
      if (!tsplib_point_rule(name, rule))
        throw Rejection("argument 'edge_weight_type': '" + name +
                        "' is not a coordinate type (EUC_2D, CEIL_2D, ATT, GEO, MAN_2D, MAX_2D, "
                        "EUC_3D, MAN_3D, MAX_3D)");
    }
    std::vector<double> points = flat_points(rows, point_dimension(rule));
    return wrap(kEvaluation, Evaluation::tsp_coords(rule, std::move(points)));
  });
}

PyObject* greedy_tour(PyObject* self, PyObject*) {
  return guarded([&] {
    const Evaluation& evaluation = receiver<Evaluation>(self, kEvaluation);
    return index_list(vornik::greedy_tour(evaluation)).release();
  });
}

PyObject* qap_full(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kQapFull, args, kwargs);
    Matrix first = a.to_f64_matrix(0);
    Matrix second = a.to_f64_matrix(1);
    return wrap(kEvaluation, Evaluation::qap_full(std::move(first), std::move(second)));
  });
}

template <Matrix (*Read)(const std::string&)>
PyObject* from_file(const MethodSignature& sig, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(sig, args, kwargs);
    std::string path = a.to_text(0);
    return wrap(kEvaluation, Evaluation::tsp(Read(path)));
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
    TsplibStorage storage = TsplibStorage::Automatic;
    if (a.present(1)) storage = a.to_bool(1) ? TsplibStorage::Points : TsplibStorage::Table;
    return wrap(kEvaluation, tsplib_evaluation(read_tsplib(path), path, storage));
  });
}

Matrix rows_of(const std::vector<double>& flat, std::size_t n) {
  Matrix m(n);
  for (std::size_t p = 0; p < n; ++p) {
    const auto row = flat.begin() + static_cast<std::ptrdiff_t>(p * n);
    m[p].assign(row, row + static_cast<std::ptrdiff_t>(n));
  }
  return m;
}

PyObject* qap_from_qaplib(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kFromQaplib, args, kwargs);
    const QaplibInstance q = read_qaplib(a.to_text(0));
    return wrap(kEvaluation, Evaluation::qap_full(rows_of(q.a, q.n), rows_of(q.b, q.n)));
  });
}

PyObject* reduce(PyObject* self, PyObject*) {
  return guarded(
      [&] { return reduce_to(serial::to_bytes(receiver<Evaluation>(self, kEvaluation))); });
}

}  // namespace

PyMethodDef* evaluation_methods() {
  static PyMethodDef* const table = method_table({
      {method_cast(empty_bins), kStatic, kEmptyBins},
      {method_cast(empty_space), kStatic, kEmptySpace},
      {method_cast(empty_space_exp), kStatic, kEmptySpaceExp},
      {method_cast(tsp), kStatic, kTsp},
      {method_cast(qap), kStatic, kQap},
      {method_cast(qap_full), kStatic, kQapFull},
      {method_cast(tsp_from_dist_matrix), kStatic, kFromDistMatrix},
      {method_cast(tsp_from_coord2d), kStatic, kFromCoord2d},
      {method_cast(tsp_from_dms), kStatic, kFromDms},
      {method_cast(tsp_from_coords), kStatic, kFromCoords},
      {method_cast(greedy_tour), METH_NOARGS, kGreedyTour},
      {method_cast(tsp_from_tsplib), kStatic, kFromTsplib},
      {method_cast(qap_from_qaplib), kStatic, kFromQaplib},
      {method_cast(reduce), METH_NOARGS, kReduce},
  });
  return table;
}
void dealloc_evaluation(PyObject* self) { dealloc_wrapper<Evaluation>(self); }

}  // namespace vornik::py
