#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tour/worse_margin.h"

using vornik::tour::WorseMargin;

namespace {

// Kicks whose chance of ending kept while longer grows with the margin, as
// on a tour: `steepness` plays the instance (a clustered one keeps about
// twice as many longer tours at the same margin as a uniform one). Returns
// the share kept longer over the last half of `kicks` and the final margin.
std::pair<double, double> steer(WorseMargin& margin, double steepness, int kicks,
                                std::mt19937_64& rng) {
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  int counted = 0, kept = 0;
  for (int k = 0; k < kicks; ++k) {
    const bool kept_longer = draw(rng) < std::min(1.0, steepness * margin.value());
    margin.record(kept_longer);
    if (k >= kicks / 2) {
      ++counted;
      kept += kept_longer ? 1 : 0;
    }
  }
  return {static_cast<double>(kept) / counted, margin.value()};
}

}  // namespace

// Whatever the instance, the margin settles where the target share of kicks
// is kept while longer: on an instance that keeps twice as many at the same
// margin, at half the margin.
TEST(WorseMargin, SettlesWhereTheTargetShareOfKicksIsKeptLonger) {
  std::mt19937_64 rng(3);
  const double rate = 0.013;
  for (double steepness : {0.025, 0.05, 0.1}) {
    SCOPED_TRACE(steepness);
    WorseMargin margin(0.3, rate);
    const auto [share, settled] = steer(margin, steepness, 400000, rng);
    EXPECT_NEAR(share, rate, 0.15 * rate);
    EXPECT_NEAR(settled, rate / steepness, 0.25 * rate / steepness);
  }
}

// A fixed margin (no target share) and a zero margin (never longer) do not
// move; a steered margin stays within a factor 8 of its start either way,
// however one-sided the kicks are.
TEST(WorseMargin, FixedZeroAndBoundedMargins) {
  for (bool kept_longer : {false, true}) {
    SCOPED_TRACE(kept_longer);
    WorseMargin fixed(0.3, 0.0), zero(0.0, 0.015), steered(0.3, 0.015);
    for (int k = 0; k < 1000000; ++k) {
      fixed.record(kept_longer);
      zero.record(kept_longer);
      steered.record(kept_longer);
    }
    EXPECT_EQ(fixed.value(), 0.3);
    EXPECT_EQ(zero.value(), 0.0);
    EXPECT_DOUBLE_EQ(steered.value(), kept_longer ? 0.3 / 8 : 0.3 * 8);
  }
}
