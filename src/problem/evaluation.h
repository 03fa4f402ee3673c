// Evaluation functions: the objective of a permutation state and the change
// (new minus old) that one move would cause. Value type; never changes after
// construction, and its copies share its tables (problem/evaluation_tables.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/point_distance.h"
#include "problem/custom_objective.h"
#include "problem/dense_matrix.h"
#include "problem/evaluation_tables.h"
#include "problem/move.h"

namespace vornik {

namespace serial {
class EvaluationCodec;
}

// TspCoords: a tour over points whose distances are computed when read.
// Custom: the user's objective (problem/custom_objective.h).
enum class EvalKind : std::uint8_t {
  EmptyBins,
  EmptySpace,
  EmptySpaceExp,
  Tsp,
  Qap,
  QapFull,
  TspCoords,
  Custom,
};

// What an evaluation is: a few facts and its tables. Plain data, private to
// Evaluation; its own checked path and its codec read it.
struct EvaluationFields {
  EvalKind kind = EvalKind::EmptyBins;
  bool symmetric = true;
  // See Evaluation::unchecked_ok().
  bool unchecked_ok = true;
  bool flat = false;
  // qap: symmetry of D and F over their n x n corners (a missing entry counts
  // as asymmetric). qap_full: symmetry of A and B.
  bool distance_symmetric = true;
  bool flow_symmetric = true;
  PointRule point_rule = PointRule::Euclidean;
  std::uint32_t n = 0;
  double max_fill = 0.0;
  // Never null; shared by every copy, so that a copy costs O(1) memory.
  std::shared_ptr<const EvaluationTables> tables = std::make_shared<const EvaluationTables>();
  // tables->flat_distance.data(), kept beside the facts: a single tsp delta
  // then reads its table without first loading the block's address.
  const double* flat_distance = nullptr;
  // Custom only: the objective, shared by every copy.
  std::shared_ptr<const CustomObjective> custom;

  void set_tables(std::shared_ptr<const EvaluationTables> t) {
    tables = std::move(t);
    flat_distance = tables->flat_distance.data();
  }
};

class Evaluation {
 public:
  static Evaluation empty_bins(std::vector<double> weights, double max_fill);
  static Evaluation empty_space(std::vector<double> weights, double max_fill);
  static Evaluation empty_space_exp(std::vector<double> weights, double max_fill);
  // Runs the symmetry test; a row too short for it is an InternalFailure.
  // Rows may differ in length, but a table with rows and no entries at all
  // (n x 0) is a Rejection: no state of its size can be evaluated on it.
  static Evaluation tsp(Matrix distance_matrix);
  static Evaluation qap(Matrix distance_matrix, Matrix flow_matrix);
  // A tour over points (point_dimension(rule) coordinates each, as a file
  // gives them; a trailing partial point is ignored). Its values equal those
  // of tsp(point_distance_matrix(rule, stored_points(rule, points))) bit for
  // bit, in O(n) memory.
  static Evaluation tsp_coords(PointRule rule, std::vector<double> points);
  // The same kinds from square tables already in one block, taken over
  // without a copy; the values are those of the row-by-row constructors.
  static Evaluation tsp_dense(DenseMatrix distance_matrix);
  static Evaluation qap_dense(DenseMatrix distance_matrix, DenseMatrix flow_matrix);
  // The full double sum over A[u][v] * B[p_u][p_v]. Both tables must be
  // n x n with the same n; any other shape is a Rejection naming the table,
  // the row and the lengths.
  static Evaluation qap_full(Matrix a, Matrix b);
  // An objective of states of size n that the caller supplies (never null).
  // Its moves are rated by its own delta when it has one, else by the change
  // of its value; no kernel and no search's fast path reads it.
  static Evaluation custom(std::uint32_t n, std::shared_ptr<const CustomObjective> objective);

  // The shape tests above, for a caller that knows a rectangular table's
  // shape (`rows` rows of `cols` entries) before it builds the rows; the
  // Rejections are the constructors' own. `n` and `n_from` as qap_full
  // states them for the table: the size the table must have, and its source.
  static void require_entries(const char* name, std::size_t rows, std::size_t cols);
  static void require_square_shape(const char* name, std::size_t rows, std::size_t cols,
                                   std::size_t n, const char* n_from);

  EvalKind kind() const { return f_.kind; }
  // Length of the first list: weights, rows of the distance matrix, or points.
  std::uint32_t size() const { return f_.n; }
  bool symmetric() const { return f_.symmetric; }
  // Whether the tables are exactly n x n (n = size()) and so flat.
  bool flat() const { return f_.flat; }
  // True when a permutation of 0..n-1 can be rated without any bounds check:
  // always for the bin kinds, tsp over points and qap_full, for tsp and qap
  // when the tables are flat; never for custom, which takes the checked path.
  bool unchecked_ok() const { return f_.unchecked_ok; }

  double eval(const State& a) const;
  // Value after the move minus value before, by the incremental formula of
  // the kind. Where that formula is not the change of the objective, the
  // true change is returned: tsp's move (0, n-1) on an asymmetric table, qap
  // with an asymmetric table, qap reversals of more than three elements.
  // `a` may be changed during the call but is restored before it returns.
  double delta_eval(Move m, const MoveType& move_type, State& a) const;

  // Fast entry points for a state that is a permutation of 0..size()-1.
  // Require unchecked_ok(); delta_perm also requires m.i < m.j < size() (an
  // or-opt move that fits the state) and a simple move kind.
  double eval_perm(const State& a) const;
  double delta_perm(Move m, MoveKind kind, const State& a) const;

  // The tables as the kernels (problem/kernel_table.h) and the tour searches
  // read them, for the kinds each view names; the table views only when
  // flat().
  WeightsView weights() const { return {f_.tables->weights.data(), f_.max_fill}; }
  DistanceTableView distance_table() const { return {f_.flat_distance, f_.n, f_.symmetric}; }
  PointsView points() const { return {f_.point_rule, f_.tables->points}; }
  TablePairView table_pair() const {
    const EvaluationTables& t = *f_.tables;
    const double* first = t.flat_distance.data();
    const double* second = t.flat_flow.data();
    // qap stores D with its upper triangle mirrored: symmetric as stored.
    const bool first_stored_symmetric = f_.kind == EvalKind::Qap || f_.distance_symmetric;
    return {first,
            first_stored_symmetric ? first : t.flat_distance_t.data(),
            second,
            f_.flow_symmetric ? second : t.flat_flow_t.data(),
            f_.n,
            f_.distance_symmetric,
            f_.flow_symmetric};
  }
  // The custom kind's objective; null for every other kind.
  const CustomObjective* custom() const { return f_.custom.get(); }
  // The slot that every copy shares for data derived from the tables.
  const DerivedCache& derived_cache() const { return f_.tables->derived; }

 private:
  friend class serial::EvaluationCodec;

  static Evaluation make_bins(EvalKind kind, std::vector<double> weights, double max_fill);

  EvaluationFields f_;
};

}  // namespace vornik
