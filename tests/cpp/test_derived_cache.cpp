#include <gtest/gtest.h>

#include "common/failure.h"
#include "problem/evaluation.h"

namespace vornik {
namespace {

struct Built {
  int times = 0;
};

TEST(DerivedCache, OneValueSharedByEveryCopyOfAnEvaluation) {
  const Evaluation e = Evaluation::tsp_coords(PointRule::Euclidean, {0, 0, 1, 0, 0, 1});
  const Evaluation copy = e;
  e.derived_cache().with<Built>([](Built& b) { ++b.times; });
  EXPECT_EQ(copy.derived_cache().with<Built>([](Built& b) { return ++b.times; }), 2);
  // A new evaluation from the same data has a slot of its own.
  const Evaluation other = Evaluation::tsp_coords(PointRule::Euclidean, {0, 0, 1, 0, 0, 1});
  EXPECT_EQ(other.derived_cache().with<Built>([](Built& b) { return b.times; }), 0);
}

TEST(DerivedCache, RefusesASecondType) {
  const Evaluation e = Evaluation::tsp({{0, 1}, {1, 0}});
  e.derived_cache().with<Built>([](Built&) {});
  EXPECT_THROW(e.derived_cache().with<double>([](double&) {}), InternalFailure);
}

}  // namespace
}  // namespace vornik
