/*
 * Counts zero cells in a quadratic assignment's two tables, then weighs that share against the
 * seconds left to pick a tenure range.
 */
#include "local_search/robust_tabu_search/first_phase.h"

#include <algorithm>
#include <cstddef>

namespace vornik {
namespace {

double zero_share_off_diagonal(const double* t, std::size_t n) {
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (i != j && t[i * n + j] == 0.0) ++zeros;
  // With n = 3 and two zeros this is 2 / 6; n below 2 would give 0 / 0.
  return static_cast<double>(zeros) / static_cast<double>(n * (n - 1));
}

}  // namespace

double zero_share(const Evaluation& e) {
  if (e.kind() != EvalKind::Qap && e.kind() != EvalKind::QapFull) return 0.0;
  if (!e.flat()) return 0.0;
  const TablePairView v = e.table_pair();
  if (v.n < 2) return 0.0;
  return std::max(zero_share_off_diagonal(v.first, v.n), zero_share_off_diagonal(v.second, v.n));
}

TenureRange first_phase_tenures(TenureRange later, TenureRange plain, bool tenure_given,
                                double seconds_left, double zeros) {
  if (tenure_given) return later;
  // The 0.0 that zero_share returns for other evaluations fails this test, so they get `later`.
  return seconds_left <= kShortBudgetSeconds && zeros >= kSparseZeroShare ? plain : later;
}

}  // namespace vornik
