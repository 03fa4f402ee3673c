// The one problem implementation: a permutation state with its move type and
// evaluation. It owns the state and hands every operation to the two.
#pragma once

#include <cstdint>
#include <vector>

#include "problem/custom_rating.h"
#include "problem/evaluation.h"
#include "problem/move.h"
#include "problem/problem.h"

namespace vornik {

namespace serial {
class ProblemCodec;
}

class ArrayProblem final : public Problem {
 public:
  // Copies both; the state and the best state start as the identity.
  ArrayProblem(const MoveType& move_type, const Evaluation& evaluation);

  Move get_mov() override;
  std::vector<Move> get_all_mov() const override;
  void do_mov(Move m, const MoveType* move_type = nullptr) override;
  double delta_eval(Move m, const MoveType* move_type = nullptr) override;
  double eval() const override;
  void reset() override;
  void set_best() override;
  std::uint64_t hash() const override;
  const MoveType& get_move_type() const override;
  void set_move_type(MoveType m) override;
  // Refuses (Rejection) an evaluation of another size; the problem stays as
  // it was.
  void set_eval_type(Evaluation e) override;
  void set_seed(std::uint64_t seed) override;

  ScanResult scan(ScanRule rule, double initial, const MoveType* move_type = nullptr,
                  RowHook between_rows = {}) override;
  void delta_all(std::vector<double>& out, RowHook between_rows = {}) override;
  std::uint64_t hash_after(Move m) override;
  std::uint32_t size() const override;

  const State& state() const override { return state_; }
  const State& best_state() const override { return best_state_; }
  void set_state(State state) override;
  // Replaces the state alone by another permutation of 0..n-1 (not checked):
  // the tour search hands back the tour it worked on.
  void assign_state(const State& s) { state_ = s; }
  const Evaluation& evaluation() const { return evaluation_; }

 private:
  friend class serial::ProblemCodec;

  [[gnu::noinline]] double delta_general(Move m, const MoveType& t);
  // The delta of m by the custom objective's value alone, when it has no
  // delta; false for every other evaluation.
  bool rates_by_value() const {
    return evaluation_.custom() != nullptr && !evaluation_.custom()->has_delta();
  }

  Evaluation evaluation_;
  MoveType move_type_;
  State state_;
  State best_state_;
  // Working memory of the scans (a tour's edges over points), kept so that
  // repeated scans do not allocate.
  std::vector<double> scratch_;
  // A custom objective without a delta of its own rates moves through this.
  CustomRating custom_rating_;
};

}  // namespace vornik
