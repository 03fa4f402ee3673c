// The bin kinds' kernels (empty_bins, empty_space, empty_space_exp,
// bin_packing): next-fit packing of the state, its value and the deltas of
// swaps and reversals.
#pragma once

#include <cstddef>
#include <type_traits>

#include "problem/evaluation.h"
#include "problem/kernels/base.h"

namespace vornik::kernels {

// bin_packing's running packing: the bins opened so far and the sum of the
// squared fill ratios of the closed ones.
struct PackAcc {
  double bins = 0.0;
  double squares = 0.0;
};

// What the bin kinds accumulate while packing: a count or a sum of gaps, or
// bin_packing's pair.
template <EvalKind K>
using BinsAcc = std::conditional_t<K == EvalKind::BinPacking, PackAcc, double>;

// bin_packing: a bin holding more than the capacity (an item heavier than it)
// counts as full, so that the fitness never reaches a whole bin.
inline double fill_ratio_squared(double fill, double cap) {
  const double r = fill < cap ? fill / cap : 1.0;
  return r * r;
}

// bin_packing's value: the bins minus half of Falkenauer's fitness (the mean
// squared fill ratio), which lies in (0, 1]: fewer bins always wins, and
// among equal counts the packing with fuller bins does.
inline constexpr double kFitnessWeight = 0.5;
inline double packing_value(double bins, double squares) {
  return bins == 0.0 ? 0.0 : bins - kFitnessWeight * (squares / bins);
}

// One item of next-fit packing: `acc` counts bins or sums gaps, `fill` is the
// open bin's load. The older kinds start with an open empty bin; bin_packing
// opens its first bin with its first item.
template <EvalKind K>
VORNIK_HOT_INLINE void bins_step(BinsAcc<K>& acc, double& fill, double w, double cap) {
  if constexpr (K == EvalKind::BinPacking) {
    const double next = fill + w;
    if (acc.bins == 0.0) {
      acc.bins = 1.0;
      fill = w;
    } else if (next > cap) {
      acc.bins = acc.bins + 1.0;
      acc.squares = acc.squares + fill_ratio_squared(fill, cap);
      fill = w;
    } else {
      fill = next;
    }
  } else if constexpr (K == EvalKind::EmptyBins) {
    fill = fill + w;
    if (fill > cap) {
      acc = acc + 1.0;
      fill = w;
    }
  } else {
    const double gap = cap - fill;
    fill = fill + w;
    if (fill > cap) {
      if constexpr (K == EvalKind::EmptySpace) {
        acc = acc + gap;
      } else {
        acc = acc + gap * gap;
      }
      fill = w;
    }
  }
}

template <EvalKind K>
inline double bins_finish(BinsAcc<K> acc, double fill, double cap) {
  if constexpr (K == EvalKind::BinPacking) {
    if (acc.bins == 0.0) return 0.0;
    return packing_value(acc.bins, acc.squares + fill_ratio_squared(fill, cap));
  } else if constexpr (K == EvalKind::EmptyBins) {
    (void)fill;
    (void)cap;
    return acc;
  } else if constexpr (K == EvalKind::EmptySpace) {
    return acc + (cap - fill);
  } else {
    return acc + (cap - fill) * (cap - fill);
  }
}

template <EvalKind K>
inline double bins_eval(const double* w, double cap, const Pos* a, Pos n) {
  BinsAcc<K> acc{};
  double fill = 0.0;
  for (Pos k = 0; k < n; ++k) bins_step<K>(acc, fill, w[a[k]], cap);
  return bins_finish<K>(acc, fill, cap);
}

// Packs positions i..j of the moved state, starting from (acc, fill).
template <EvalKind K, bool Reverse>
inline void bins_moved_segment(BinsAcc<K>& acc, double& fill, const double* w, double cap,
                               const Pos* a, Pos i, Pos j) {
  if constexpr (Reverse) {
    for (Pos k = j + 1; k-- > i;) bins_step<K>(acc, fill, w[a[k]], cap);
  } else {
    bins_step<K>(acc, fill, w[a[j]], cap);
    for (Pos k = i + 1; k < j; ++k) bins_step<K>(acc, fill, w[a[k]], cap);
    bins_step<K>(acc, fill, w[a[i]], cap);
  }
}

// Full re-evaluation before and after the move. Both packings share the
// prefix before i (same items, same steps) and walk the suffix after j
// together, reading each weight once.
template <EvalKind K, bool Reverse>
inline double bins_delta_from(BinsAcc<K> acc, double fill, const double* w, double cap,
                              const Pos* a, Pos n, Pos i, Pos j) {
  BinsAcc<K> acc0 = acc, acc1 = acc;
  double fill0 = fill, fill1 = fill;
  for (Pos k = i; k <= j; ++k) bins_step<K>(acc0, fill0, w[a[k]], cap);
  bins_moved_segment<K, Reverse>(acc1, fill1, w, cap, a, i, j);
  for (Pos k = j + 1; k < n; ++k) {
    const double wk = w[a[k]];
    bins_step<K>(acc0, fill0, wk, cap);
    bins_step<K>(acc1, fill1, wk, cap);
  }
  return bins_finish<K>(acc1, fill1, cap) - bins_finish<K>(acc0, fill0, cap);
}

template <EvalKind K, bool Reverse>
inline double bins_delta(const double* w, double cap, const Pos* a, Pos n, Pos i, Pos j) {
  BinsAcc<K> acc{};
  double fill = 0.0;
  for (Pos k = 0; k < i; ++k) bins_step<K>(acc, fill, w[a[k]], cap);
  return bins_delta_from<K, Reverse>(acc, fill, w, cap, a, n, i, j);
}

// For a scan in enumeration order: the value before the move is the same for
// every move, and the packing of the prefix only grows as i advances.
template <EvalKind K, bool Reverse>
class BinsScan {
 public:
  BinsScan(const double* w, double cap, const Pos* a, Pos n)
      : w_(w), cap_(cap), a_(a), n_(n), before_(bins_eval<K>(w, cap, a, n)) {}

  VORNIK_HOT_INLINE double operator()(Pos i, Pos j) {
    while (at_ < i) bins_step<K>(acc_, fill_, w_[a_[at_++]], cap_);
    BinsAcc<K> acc1 = acc_;
    double fill1 = fill_;
    bins_moved_segment<K, Reverse>(acc1, fill1, w_, cap_, a_, i, j);
    for (Pos k = j + 1; k < n_; ++k) bins_step<K>(acc1, fill1, w_[a_[k]], cap_);
    return bins_finish<K>(acc1, fill1, cap_) - before_;
  }

 private:
  const double* w_;
  double cap_;
  const Pos* a_;
  Pos n_;
  double before_;
  Pos at_ = 0;
  BinsAcc<K> acc_{};
  double fill_ = 0.0;
};

}  // namespace vornik::kernels
