// How much longer than the tour before a kick the tour after the kick and its
// descent may be and still be kept, in units of the best tour's mean edge.
//
// The margin that walks best differs between instances: on a clustered one
// the same margin keeps about twice as many longer tours as on a uniform one
// and lets the walk drift twice as far above the best tour. What suits both is
// a share of kicks kept while longer, about the same at the best margin of
// each, so the margin steers itself towards that share: each kick kept while
// longer shrinks it a little, each other kick grows it by a far smaller step,
// the two balancing exactly at the target share (bench/tour_margin.md).
#pragma once

#include <algorithm>
#include <cmath>

namespace vornik::tour {

class WorseMargin {
 public:
  // `start` is the margin at the start of a run; `rate` is the share of
  // kicks to keep while longer, zero for a fixed margin. A margin of zero
  // keeps only tours no longer than the one before the kick, and stays zero.
  WorseMargin(double start, double rate)
      : value_(start),
        least_(start / kRange),
        most_(start * kRange),
        grow_(std::exp(kStep * rate)),
        shrink_(std::exp(-kStep * (1.0 - rate))),
        steers_(rate > 0.0 && rate < 1.0) {}

  double value() const { return value_; }

  // Records how a kick ended: kept while longer than the tour before it, or
  // not (shorter, the same, or rolled back).
  void record(bool kept_longer) {
    if (!steers_) return;
    value_ = std::clamp(value_ * (kept_longer ? shrink_ : grow_), least_, most_);
  }

 private:
  // The relative change a kick kept while longer makes: it takes about
  // 1 / (kStep * rate) kicks (a few thousand) for the margin to move by a
  // factor e, quick against a run, slow against the noise of single kicks.
  static constexpr double kStep = 0.02;
  // The margin stays within this factor of its start either way, so that an
  // instance where kicks hardly ever end longer cannot grow it without bound.
  static constexpr double kRange = 8.0;

  double value_;
  double least_, most_;
  double grow_, shrink_;
  bool steers_;
};

}  // namespace vornik::tour
