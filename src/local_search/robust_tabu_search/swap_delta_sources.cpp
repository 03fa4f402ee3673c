#include "local_search/robust_tabu_search/swap_delta_sources.h"

#include <utility>

namespace vornik {

std::optional<SwapDeltaTable> quadratic_assignment_table(const Evaluation& e, double sign) {
  const std::size_t n = e.n_;
  if (!e.unchecked_ok_ || e.flat_distance_.size() != n * n || e.flat_flow_.size() != n * n)
    return std::nullopt;
  if (e.kind_ == EvalKind::QapFull) {
    std::vector<double> a = e.flat_distance_;
    for (double& x : a) x = sign * x;
    return SwapDeltaTable(std::move(a), e.flat_flow_, e.n_);
  }
  if (e.kind_ != EvalKind::Qap) return std::nullopt;
  std::vector<double> a(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) a[i * n + j] = sign * e.flat_distance_[i * n + j];
  return SwapDeltaTable(std::move(a), e.flat_flow_, e.n_);
}

ProblemSwapDeltas::ProblemSwapDeltas(Problem& problem, double sign)
    : problem_(problem),
      sign_(sign),
      n_(problem.size()),
      swap_(MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(0))),
      d_(std::size_t(n_) * n_, 0.0) {
  swap_.set_size(n_);
  rate_all();
}

void ProblemSwapDeltas::rate_all() {
  const std::size_t n = n_;
  for (std::uint32_t r = 0; r < n_; ++r)
    for (std::uint32_t s = r + 1; s < n_; ++s)
      d_[r * n + s] = sign_ * problem_.delta_eval(Move{r, s}, &swap_);
}

}  // namespace vornik
