// Where a robust tabu search reads the deltas of all swaps: a table kept
// current incrementally for the quadratic assignment kinds, or every swap
// rated afresh through the problem for every other kind. Both offer row(r)
// (entries s > r), apply(u, v), called after the problem made the swap, and
// init(p, between_rows) and rebase(p, between_rows), called after the
// problem's state became the permutation p (rebase may get there from the
// previous state by swaps, with the same deltas).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "local_search/robust_tabu_search/swap_delta_table.h"
#include "problem/evaluation.h"
#include "problem/move.h"
#include "problem/problem.h"

namespace vornik {

// The incremental table for the quadratic assignment kinds on flat tables,
// with every delta multiplied by `sign` (-1 turns a maximisation into a
// minimisation); none for other kinds. qap_full is the full sum itself. The
// qap kind sums each unordered pair of positions once, over the upper
// triangle of its distance table: that is the full sum with a = the strict
// upper triangle and b = the flow table.
std::optional<SwapDeltaTable> quadratic_assignment_table(const Evaluation& e, double sign);

class ProblemSwapDeltas {
 public:
  ProblemSwapDeltas(Problem& problem, double sign);

  const double* row(std::uint32_t r) const { return d_.data() + std::size_t(r) * n_; }
  void apply(std::uint32_t, std::uint32_t) { rate_all(); }
  void init(const std::uint32_t*, RowHook = {}) { rate_all(); }
  void rebase(const std::uint32_t*, RowHook = {}) { rate_all(); }

 private:
  void rate_all();

  Problem& problem_;
  double sign_;
  std::uint32_t n_;
  MoveType swap_;
  std::vector<double> d_;
};

}  // namespace vornik
