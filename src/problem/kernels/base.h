// What the kernels of every evaluation kind share. Each computes objective
// values and deltas for a state that is a permutation of 0..n-1, on flat
// n x n tables, without bounds checks, for moves with i < j < n. The moved
// state is read through the move instead of being built, so every table
// entry, every term and every rounding is the one that applying the move,
// reading the changed state and undoing the move would give.
#pragma once

#include <cstdint>

// The tsp formulas cost a handful of reads; a call per move would cost as
// much again, so they are always inlined into the scans and delta_eval.
#if defined(__GNUC__)
#define VORNIK_HOT_INLINE [[gnu::always_inline]] inline
#define VORNIK_COLD [[gnu::noinline, gnu::cold]]
#define VORNIK_INLINE_LAMBDA __attribute__((always_inline))
#else
#define VORNIK_HOT_INLINE inline
#define VORNIK_COLD
#define VORNIK_INLINE_LAMBDA
#endif

namespace vornik::kernels {

using Pos = std::uint32_t;

}  // namespace vornik::kernels
