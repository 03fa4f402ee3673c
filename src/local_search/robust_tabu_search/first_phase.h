// The tenures of the first phase of a perturbing robust tabu search, the walk
// from the starting assignment. On a short clock budget that walk is most of
// the run. Where the tables have many zero entries (sparse flows: the
// structured families, grid distances) the walk does better with the plain
// search's long tenures, which keep it moving through the plateaus; on dense
// tables (the uniform random tai-a family) the later phases' short tenures
// descend faster. On longer budgets the first phase keeps the short tenures:
// the phases after it decide the result there, and a long first walk lost as
// much as it won (bench/qap/results.md).
#pragma once

#include <cstdint>

#include "problem/evaluation.h"

namespace vornik {

// A budget of at most this many seconds is short.
inline constexpr double kShortBudgetSeconds = 5.0;
// Tables with at least this share of zero entries off the diagonal are sparse.
inline constexpr double kSparseZeroShare = 0.05;

struct TenureRange {
  std::uint32_t min;
  std::uint32_t max;
};

// The share of zero entries off the diagonal in the sparser of the two tables
// of a flat quadratic assignment kind; 0 for any other evaluation.
double zero_share(const Evaluation& e);

// The first phase's range: `plain` (the plain search's defaults) when the
// budget is short (`seconds_left` <= kShortBudgetSeconds) and the tables are
// sparse (`zeros` >= kSparseZeroShare), otherwise `later` (the later phases').
// `tenure_given`: the user set a bound, which every phase keeps.
TenureRange first_phase_tenures(TenureRange later, TenureRange plain, bool tenure_given,
                                double seconds_left, double zeros);

}  // namespace vornik
