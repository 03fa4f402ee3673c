/*
 * Checks the value an evaluation keeps in its derived cache: copies share one slot, a separately
 * built evaluation starts its own, and a second type is refused. The last two tests park another
 * thread inside the cache's callback, so that the main thread's access has to wait, and then end
 * that wait by an exception.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/failure.h"
#include "common/interruption.h"
#include "common/lock_wait.h"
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

// Holds the evaluation's cache on another thread until `release` is set.
class HeldCache {
 public:
  // Returns only once the holder is inside the callback, so a later access from the constructing
  // thread is certain to find the cache busy. The thread keeps a reference to `e`, which must
  // outlive this object.
  explicit HeldCache(const Evaluation& e) {
    holder_ = std::thread([&e, this] {
      e.derived_cache().with<Built>([this](Built&) {
        inside_.set_value();
        release_.get_future().wait();
      });
    });
    inside_.get_future().wait();
  }
  // Release comes before the join; the other way round the join would wait forever on a callback
  // still blocked on `release_`.
  ~HeldCache() {
    release_.set_value();
    holder_.join();
  }

 private:
  std::promise<void> inside_, release_;
  std::thread holder_;
};

struct Stop {};

TEST(DerivedCache, AWaitForTheLockHearsItsInterruptionPoints) {
  const Evaluation e = Evaluation::tsp({{0, 1}, {1, 0}});
  const HeldCache held(e);
  int points = 0;
  const InterruptionScope scope(
      [](void* count) {
        // Counts 1 and 2 let the wait go on; the third call throws, which leaves `points` at 3.
        if (++*static_cast<int*>(count) == 3) throw Stop{};
      },
      &points);
  EXPECT_THROW(e.derived_cache().with<Built>([](Built&) {}), Stop);
  EXPECT_EQ(points, 3);
}

TEST(DerivedCache, AWaitForTheLockHearsTheLockWaitHooks) {
  // Static, so that the captureless lambdas below can use it and still convert to plain function
  // pointers.
  static std::atomic<int> looks{0};
  static const LockWaitHooks hooks{[]() -> void* { return nullptr; },
                                   [](void*) { return ++looks == 2; }, [](void*) {}};
  const Evaluation e = Evaluation::tsp({{0, 1}, {1, 0}});
  {
    const HeldCache held(e);
    install_lock_wait_hooks(&hooks);
    EXPECT_THROW(e.derived_cache().with<Built>([](Built&) {}), Cancellation);
    install_lock_wait_hooks(nullptr);
  }
  EXPECT_EQ(looks, 2);
  // Nothing was held back: the cache works as before.
  EXPECT_EQ(e.derived_cache().with<Built>([](Built& b) { return ++b.times; }), 1);
}

}  // namespace
}  // namespace vornik
