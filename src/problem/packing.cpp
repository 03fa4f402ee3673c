// The bins a state packs into under a bin kind: the same next-fit steps as
// the values (problem/kernels/bins.h), recording where each item went.
#include "common/failure.h"
#include "problem/evaluation.h"
#include "problem/permutation.h"

namespace vornik {
namespace {

// The opening test of kernels::bins_step, the same arithmetic on the same
// doubles, so the bins are the ones the value counts.
Packing next_fit(const double* w, double cap, const State& a, bool open_at_start) {
  Packing bins;
  if (open_at_start) bins.emplace_back();
  double fill = 0.0;
  for (const std::uint32_t x : a) {
    if (open_at_start) {
      fill = fill + w[x];
      if (fill > cap) {
        bins.emplace_back();
        fill = w[x];
      }
    } else {
      const double next = fill + w[x];
      if (bins.empty() || next > cap) {
        bins.emplace_back();
        fill = w[x];
      } else {
        fill = next;
      }
    }
    bins.back().push_back(x);
  }
  return bins;
}

}  // namespace

Packing Evaluation::packing(const State& a) const {
  if (!is_bin_kind(f_.kind))
    throw Rejection(
        "packing() needs a bin kind (empty_bins, empty_space, empty_space_exp or bin_packing)");
  const State s = checked_permutation(a, f_.n);
  return next_fit(f_.tables->weights.data(), f_.max_fill, s, f_.kind != EvalKind::BinPacking);
}

}  // namespace vornik
