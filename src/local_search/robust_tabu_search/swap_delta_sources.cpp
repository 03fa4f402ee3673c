/*
 * Builds the two delta sources: one copies the instance's tables into a SwapDeltaTable that the
 * caller must still init with a state, the other fills its own matrix by asking the problem about
 * each pair.
 */
#include "local_search/robust_tabu_search/swap_delta_sources.h"

#include <utility>

namespace vornik {

std::optional<SwapDeltaTable> quadratic_assignment_table(const Evaluation& e, double sign) {
  if (e.kind() != EvalKind::Qap && e.kind() != EvalKind::QapFull) return std::nullopt;
  if (!e.flat()) return std::nullopt;
  const TablePairView v = e.table_pair();
  const std::size_t n = v.n;
  const std::vector<double> flow(v.second, v.second + n * n);
  if (e.kind() == EvalKind::QapFull) {
    std::vector<double> a(v.first, v.first + n * n);
    // Each delta is linear in a, so the sign goes into a alone; applied to both tables it would
    // cancel.
    for (double& x : a) x = sign * x;
    return SwapDeltaTable(std::move(a), flow, v.n);
  }
  std::vector<double> a(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) a[i * n + j] = sign * v.first[i * n + j];
  return SwapDeltaTable(std::move(a), flow, v.n);
}

ProblemSwapDeltas::ProblemSwapDeltas(Problem& problem, double sign)
    : problem_(problem),
      sign_(sign),
      n_(problem.size()),
      swap_(MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(0))),
      d_(std::size_t(n_) * n_, 0.0) {
  swap_.set_size(n_);
  // Rated at once, so that row() is valid before the first apply.
  rate_all();
}

void ProblemSwapDeltas::rate_all() {
  const std::size_t n = n_;
  for (std::uint32_t r = 0; r < n_; ++r)
    for (std::uint32_t s = r + 1; s < n_; ++s)
      d_[r * n + s] = sign_ * problem_.delta_eval(Move{r, s}, &swap_);
}

}  // namespace vornik
