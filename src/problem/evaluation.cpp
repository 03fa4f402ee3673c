// The constructors of each kind of evaluation: the checks of their inputs
// (shapes, symmetry) and the tables they build from them. Rating states and
// moves is in problem/evaluation_values.cpp.
#include "problem/evaluation.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/failure.h"
#include "common/interruption.h"

namespace vornik {
namespace {

// Each factory starts from an empty Evaluation, records the facts that later choose a rating path,
// and fills a fresh table block. The block goes to set_tables last, since it is const from then on
// and the pointer to its distances is cached beside the facts. Square tables become row-major
// blocks that may be read without bounds checks; for tsp and qap, tables of another shape stay as
// rows and take the checked path. A transpose is built only for an asymmetric table, because
// table_pair() hands out the table itself otherwise.
bool has_entry(const Matrix& t, std::size_t p, std::size_t q) {
  return p < t.size() && q < t[p].size();
}

// True when t[p][q] == t[q][p] for every p < q < n, every such entry present.
bool symmetric_corner(const Matrix& t, std::size_t n) {
  for (std::size_t p = 0; p < n; ++p) {
    interruption_point();
    // The diagonal is not looked at, and the negated equality makes a NaN entry count as
    // asymmetric.
    for (std::size_t q = p + 1; q < n; ++q)
      if (!has_entry(t, p, q) || !has_entry(t, q, p) || !(t[p][q] == t[q][p])) return false;
  }
  return true;
}

// A table without rows passes for n = 0, so an empty table counts as flat.
bool exactly_square(const Matrix& t, std::size_t n) {
  if (t.size() != n) return false;
  return std::all_of(t.begin(), t.end(), [n](const auto& row) { return row.size() == n; });
}

// Entry (p, q) lands at p * n + q only if every row has n entries, so callers establish squareness
// first.
std::vector<double> flatten(const Matrix& t) {
  std::vector<double> flat;
  flat.reserve(t.size() * t.size());
  for (const auto& row : t) {
    interruption_point();
    flat.insert(flat.end(), row.begin(), row.end());
  }
  return flat;
}

// True when no row has an entry (also when there are no rows).
bool has_no_entries(const Matrix& t) {
  return std::all_of(t.begin(), t.end(), [](const auto& row) { return row.empty(); });
}

// A flag the table already carries is taken as it is; the entries are compared only when it is
// unset.
bool symmetry_of(const DenseMatrix& m) { return m.symmetric ? *m.symmetric : is_symmetric(m); }

}  // namespace

Evaluation Evaluation::make_bins(EvalKind kind, std::vector<double> weights, double max_fill) {
  auto t = std::make_shared<EvaluationTables>();
  Evaluation e;
  e.f_.kind = kind;
  // The count has to be read before the next line moves the weights away.
  e.f_.n = static_cast<std::uint32_t>(weights.size());
  t->weights = std::move(weights);
  e.f_.max_fill = max_fill;
  e.f_.unchecked_ok = true;
  e.f_.set_tables(std::move(t));
  return e;
}

Evaluation Evaluation::empty_bins(std::vector<double> weights, double max_fill) {
  return make_bins(EvalKind::EmptyBins, std::move(weights), max_fill);
}

Evaluation Evaluation::empty_space(std::vector<double> weights, double max_fill) {
  return make_bins(EvalKind::EmptySpace, std::move(weights), max_fill);
}

Evaluation Evaluation::empty_space_exp(std::vector<double> weights, double max_fill) {
  return make_bins(EvalKind::EmptySpaceExp, std::move(weights), max_fill);
}

void Evaluation::require_entries(const char* name, std::size_t rows, std::size_t cols) {
  // 3 rows of 0 entries are refused, while 0 rows pass as an empty problem.
  if (rows > 0 && cols == 0)
    throw Rejection(std::string("'") + name + "' has " + std::to_string(rows) +
                    " rows but no entries");
}

Evaluation Evaluation::tsp(Matrix distance_matrix) {
  const Matrix& d = distance_matrix;
  if (has_no_entries(d)) require_entries("distance_matrix", d.size(), 0);
  bool symmetric = true;
  // Compares row p left of the diagonal with column p above it and stops at the first difference.
  // A short row after that point goes unreported: with rows {0,1}, {2,0}, {} the pair 2 and 1 ends
  // the test before the empty row is reached, and the table is kept as rows.
  for (std::size_t p = 0; p < d.size() && symmetric; ++p) {
    interruption_point();
    for (std::size_t q = 0; q < p; ++q) {
      if (q >= d[p].size()) fail_index("the symmetry test");
      const double lower = d[p][q];
      if (p >= d[q].size()) fail_index("the symmetry test");
      if (!(lower == d[q][p])) {
        symmetric = false;
        break;
      }
    }
  }
  auto t = std::make_shared<EvaluationTables>();
  Evaluation e;
  e.f_.kind = EvalKind::Tsp;
  e.f_.symmetric = symmetric;
  e.f_.n = static_cast<std::uint32_t>(d.size());
  e.f_.flat = exactly_square(d, d.size());
  e.f_.unchecked_ok = e.f_.flat;
  if (e.f_.flat) {
    t->flat_distance = flatten(d);
  } else {
    // d refers to this same object, so its size, shape and symmetry must all be read before the
    // move.
    t->distance = std::move(distance_matrix);
  }
  e.f_.set_tables(std::move(t));
  return e;
}

Evaluation Evaluation::qap(Matrix distance_matrix, Matrix flow_matrix) {
  if (has_no_entries(distance_matrix))
    require_entries("distance_matrix", distance_matrix.size(), 0);
  if (has_no_entries(flow_matrix)) require_entries("flow_matrix", flow_matrix.size(), 0);
  auto t = std::make_shared<EvaluationTables>();
  Evaluation e;
  e.f_.kind = EvalKind::Qap;
  // D alone sets n. A 4 x 4 F beside a 3 x 3 D is tested for symmetry on its 3 x 3 corner, then
  // fails the squareness test, so both tables stay as rows.
  const std::size_t n = distance_matrix.size();
  e.f_.n = static_cast<std::uint32_t>(n);
  e.f_.distance_symmetric = symmetric_corner(distance_matrix, n);
  e.f_.flow_symmetric = symmetric_corner(flow_matrix, n);
  e.f_.flat = exactly_square(distance_matrix, n) && exactly_square(flow_matrix, n);
  e.f_.unchecked_ok = e.f_.flat;
  if (!e.f_.flat) {
    t->distance = std::move(distance_matrix);
    t->flow = std::move(flow_matrix);
    e.f_.set_tables(std::move(t));
    return e;
  }
  // The objective reads D only above the diagonal; mirroring that part makes
  // the exchange sum exact for an asymmetric D and changes nothing otherwise.
  t->flat_distance = flatten(distance_matrix);
  for (std::size_t p = 0; p < n; ++p) {
    interruption_point();
    // With n = 3, entry (2, 0) at index 6 receives D[0][2].
    for (std::size_t q = 0; q < p; ++q) t->flat_distance[p * n + q] = distance_matrix[q][p];
  }
  t->flat_flow = flatten(flow_matrix);
  if (!e.f_.flow_symmetric) {
    t->flat_flow_t.resize(n * n);
    for (std::size_t p = 0; p < n; ++p) {
      interruption_point();
      // Row x of the transpose is column x of F, so the asymmetric delta formulas can read the
      // flows into a facility along one contiguous row.
      for (std::size_t q = 0; q < n; ++q) t->flat_flow_t[q * n + p] = flow_matrix[p][q];
    }
  }
  e.f_.set_tables(std::move(t));
  return e;
}

Evaluation Evaluation::tsp_coords(PointRule rule, std::vector<double> points) {
  const std::size_t dim = point_dimension(rule);
  // With 2 coordinates per point, 7 numbers are cut to 6, giving 3 points.
  points.resize(points.size() - points.size() % dim);
  auto t = std::make_shared<EvaluationTables>();
  Evaluation e;
  e.f_.kind = EvalKind::TspCoords;
  // Counted before the list is moved into stored_points.
  e.f_.n = static_cast<std::uint32_t>(points.size() / dim);
  e.f_.point_rule = rule;
  t->points = stored_points(rule, std::move(points));
  e.f_.unchecked_ok = true;
  e.f_.set_tables(std::move(t));
  return e;
}

Evaluation Evaluation::tsp_dense(DenseMatrix distance_matrix) {
  auto t = std::make_shared<EvaluationTables>();
  Evaluation e;
  e.f_.kind = EvalKind::Tsp;
  // Must precede the move of the values below, since the test may have to read them.
  e.f_.symmetric = symmetry_of(distance_matrix);
  e.f_.n = distance_matrix.n;
  e.f_.flat = true;
  e.f_.unchecked_ok = true;
  t->flat_distance = std::move(distance_matrix.values);
  e.f_.set_tables(std::move(t));
  return e;
}

Evaluation Evaluation::qap_dense(DenseMatrix distance_matrix, DenseMatrix flow_matrix) {
  if (distance_matrix.n != flow_matrix.n) {
    // Tables of two sizes take the general path, which reads them as given.
    auto rows = [](const DenseMatrix& m) {
      Matrix t(m.n);
      for (std::size_t p = 0; p < m.n; ++p)
        t[p].assign(m.values.begin() + p * m.n, m.values.begin() + (p + 1) * m.n);
      return t;
    };
    return qap(rows(distance_matrix), rows(flow_matrix));
  }
  const std::size_t n = distance_matrix.n;
  auto t = std::make_shared<EvaluationTables>();
  Evaluation e;
  e.f_.kind = EvalKind::Qap;
  e.f_.n = distance_matrix.n;
  // Both flags describe the tables as given, so they are taken before the values move and before D
  // is mirrored in place; afterwards an asymmetric D would look symmetric.
  e.f_.distance_symmetric = symmetry_of(distance_matrix);
  e.f_.flow_symmetric = symmetry_of(flow_matrix);
  e.f_.flat = true;
  e.f_.unchecked_ok = true;
  // As in the row-by-row constructor: only D's upper triangle counts.
  t->flat_distance = std::move(distance_matrix.values);
  double* d = t->flat_distance.data();
  for (std::size_t p = 0; p < n; ++p) {
    interruption_point();
    // Reads only above the diagonal and writes only below it, so no value is overwritten before it
    // is used.
    for (std::size_t q = 0; q < p; ++q) d[p * n + q] = d[q * n + p];
  }
  t->flat_flow = std::move(flow_matrix.values);
  if (!e.f_.flow_symmetric) {
    t->flat_flow_t.resize(n * n);
    for (std::size_t p = 0; p < n; ++p) {
      interruption_point();
      // Reads the stored block, because flow_matrix.values has already been moved from.
      for (std::size_t q = 0; q < n; ++q) t->flat_flow_t[q * n + p] = t->flat_flow[p * n + q];
    }
  }
  e.f_.set_tables(std::move(t));
  return e;
}

namespace {

// n_from follows the number directly and so brings its own leading space, as in "'b' has 3 rows,
// expected 4 (as many as 'a')".
[[noreturn]] void refuse_rows(const char* name, std::size_t rows, std::size_t n,
                              const char* n_from) {
  throw Rejection(std::string("'") + name + "' has " + std::to_string(rows) + " rows, expected " +
                  std::to_string(n) + n_from);
}

[[noreturn]] void refuse_row(const char* name, std::size_t p, std::size_t length, std::size_t n) {
  throw Rejection(std::string("row ") + std::to_string(p) + " of '" + name + "' has " +
                  std::to_string(length) + " entries, expected " + std::to_string(n) +
                  " (a square matrix)");
}

// Refuses a table that is not `n` x `n`, naming it and the first bad row.
void require_square(const Matrix& t, const char* name, std::size_t n, const char* n_from) {
  // The row count is checked first, which keeps t[p] in range in the loop below.
  if (t.size() != n) refuse_rows(name, t.size(), n, n_from);
  for (std::size_t p = 0; p < n; ++p)
    if (t[p].size() != n) refuse_row(name, p, t[p].size(), n);
}

// Needs a square table: the block is sized from the row count, and n entries are read from each
// row.
std::vector<double> transpose(const Matrix& t) {
  const std::size_t n = t.size();
  std::vector<double> flat(n * n);
  for (std::size_t p = 0; p < n; ++p) {
    interruption_point();
    for (std::size_t q = 0; q < n; ++q) flat[q * n + p] = t[p][q];
  }
  return flat;
}

}  // namespace

void Evaluation::require_square_shape(const char* name, std::size_t rows, std::size_t cols,
                                      std::size_t n, const char* n_from) {
  if (rows != n) refuse_rows(name, rows, n, n_from);
  // All rows share one length here, so row 0 is the first bad one, just as require_square would
  // report it. Without rows, cols is ignored.
  if (rows > 0 && cols != n) refuse_row(name, 0, cols, n);
}

Evaluation Evaluation::qap_full(Matrix a, Matrix b) {
  const std::size_t n = a.size();
  // n is a's own row count, so only its row lengths can fail here and the empty n_from is never
  // printed.
  require_square(a, "a", n, "");
  require_square(b, "b", n, " (as many as 'a')");
  auto t = std::make_shared<EvaluationTables>();
  Evaluation e;
  e.f_.kind = EvalKind::QapFull;
  e.f_.n = static_cast<std::uint32_t>(n);
  e.f_.flat = true;
  e.f_.unchecked_ok = true;
  // The flags are kept apart because one table may need a transpose while the other does not; the
  // shorter symmetric exchange formula requires both. Unlike qap, neither table is mirrored, since
  // the full sum reads both triangles.
  e.f_.distance_symmetric = symmetric_corner(a, n);
  e.f_.flow_symmetric = symmetric_corner(b, n);
  if (!e.f_.distance_symmetric) t->flat_distance_t = transpose(a);
  if (!e.f_.flow_symmetric) t->flat_flow_t = transpose(b);
  t->flat_distance = flatten(a);
  t->flat_flow = flatten(b);
  e.f_.set_tables(std::move(t));
  return e;
}

Evaluation Evaluation::custom(std::uint32_t n, std::shared_ptr<const CustomObjective> objective) {
  if (objective == nullptr) throw InternalFailure("a custom evaluation without an objective");
  Evaluation e;
  e.f_.kind = EvalKind::Custom;
  e.f_.n = n;
  e.f_.symmetric = false;
  // Sends every rating through the checked path; the table block stays the default empty one.
  e.f_.unchecked_ok = false;
  e.f_.custom = std::move(objective);
  return e;
}

}  // namespace vornik
