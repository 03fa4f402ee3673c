// Evaluation functions: the objective of a permutation state and the change
// (new minus old) that one move would cause. Value type; never changes after
// construction.
#pragma once

#include <cstdint>
#include <vector>

#include "problem/move.h"

namespace vornik {

enum class EvalKind : std::uint8_t { EmptyBins, EmptySpace, EmptySpaceExp, Tsp, Qap };

using Matrix = std::vector<std::vector<double>>;

class Evaluation {
 public:
  static Evaluation empty_bins(std::vector<double> weights, double max_fill);
  static Evaluation empty_space(std::vector<double> weights, double max_fill);
  static Evaluation empty_space_exp(std::vector<double> weights, double max_fill);
  // Runs the symmetry test; a row too short for it is an InternalFailure.
  static Evaluation tsp(Matrix distance_matrix);
  static Evaluation qap(Matrix distance_matrix, Matrix flow_matrix);

  EvalKind kind() const { return kind_; }
  // Length of the first list: weights, or rows of the distance matrix.
  std::uint32_t size() const;
  bool symmetric() const { return symmetric_; }

  double eval(const State& a) const;
  // `a` may be changed during the call but is restored before it returns.
  double delta_eval(Move m, const MoveType& move_type, State& a) const;

  // Implementation detail, public for the problem's scans.
 public:
  EvalKind kind_ = EvalKind::EmptyBins;
  bool symmetric_ = true;
  std::vector<double> weights_;
  double max_fill_ = 0.0;
  Matrix distance_;
  Matrix flow_;
};

}  // namespace vornik
