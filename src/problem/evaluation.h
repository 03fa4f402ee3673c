// Evaluation functions: the objective of a permutation state and the change
// (new minus old) that one move would cause. Value type; never changes after
// construction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/point_distance.h"
#include "problem/dense_matrix.h"
#include "problem/move.h"
#include "problem/neighbor_lists.h"

namespace vornik {

namespace or_opt {
struct Decoded;
}

// TspCoords: a tour over points whose distances are computed when read.
enum class EvalKind : std::uint8_t {
  EmptyBins,
  EmptySpace,
  EmptySpaceExp,
  Tsp,
  Qap,
  QapFull,
  TspCoords,
};

using Matrix = std::vector<std::vector<double>>;

class Evaluation {
 public:
  static Evaluation empty_bins(std::vector<double> weights, double max_fill);
  static Evaluation empty_space(std::vector<double> weights, double max_fill);
  static Evaluation empty_space_exp(std::vector<double> weights, double max_fill);
  // Runs the symmetry test; a row too short for it is an InternalFailure.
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

  EvalKind kind() const { return kind_; }
  // Length of the first list: weights, rows of the distance matrix, or points.
  std::uint32_t size() const;
  bool symmetric() const { return symmetric_; }

  double eval(const State& a) const;
  // Value after the move minus value before, by the incremental formula of
  // the kind. Where that formula is not the change of the objective, the
  // true change is returned: tsp's move (0, n-1) on an asymmetric table, qap
  // with an asymmetric table, qap reversals of more than three elements.
  // `a` may be changed during the call but is restored before it returns.
  double delta_eval(Move m, const MoveType& move_type, State& a) const;

  // Implementation detail, public for the problem's scans.
 public:
  EvalKind kind_ = EvalKind::EmptyBins;
  bool symmetric_ = true;
  std::vector<double> weights_;
  double max_fill_ = 0.0;
  // The tables as given. When they are exactly n x n (n = size()) they move
  // into the flat copies below and these stay empty.
  Matrix distance_;
  Matrix flow_;

  std::uint32_t n_ = 0;
  // True when a permutation of 0..n-1 can be rated without any bounds check:
  // always for the bin kinds, for tsp and qap when the tables are flat.
  bool unchecked_ok_ = true;
  bool flat_ = false;
  // qap: symmetry of D and F over their n x n corners (a missing entry counts
  // as asymmetric). qap_full: symmetry of A and B.
  bool distance_symmetric_ = true;
  bool flow_symmetric_ = true;
  // Row-major n x n. tsp: D itself. qap: D with its lower triangle replaced
  // by the mirrored upper one, the only part the objective reads. qap_full:
  // A and B as given.
  std::vector<double> flat_distance_;
  std::vector<double> flat_flow_;
  // qap with an asymmetric F, qap_full with an asymmetric B: its transpose,
  // so column reads become row reads.
  std::vector<double> flat_flow_t_;
  // tsp over points: the rule and the stored points (see stored_points).
  PointRule point_rule_ = PointRule::Euclidean;
  std::vector<double> points_;
  // qap_full with an asymmetric A: its transpose.
  std::vector<double> flat_distance_t_;
  // Candidate lists of the tour searches, built on first use and shared by
  // every copy of this evaluation.
  std::shared_ptr<NeighborCache> neighbor_cache_ = std::make_shared<NeighborCache>();

  // Fast entry points for a state that is a permutation of 0..size()-1.
  // Require unchecked_ok_; delta_perm also requires m.i < m.j < size() and a
  // simple move kind.
  double eval_perm(const State& a) const;
  double delta_perm(Move m, MoveKind kind, const State& a) const;

 private:
  double or_opt_perm(const or_opt::Decoded& d, const std::uint32_t* s, std::uint32_t n) const;
};

}  // namespace vornik
