// A slot for data that a layer above the evaluations derives from an
// evaluation's tables (the tour layer's candidate lists): built on first use,
// then shared, as the tables are, by every copy of the evaluation. The
// evaluation holds it without knowing its type.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "common/failure.h"
#include "common/interruption.h"
#include "common/lock_wait.h"

namespace vornik {

class DerivedCache {
 public:
  // Runs `use(T&)` under the slot's lock on the T it holds, made on first
  // use, and returns what `use` returns. A slot holds one type only.
  //
  // While another thread builds under the lock (seconds, for large lists),
  // this one waits as for a handle, looking at the lock-wait hooks (Ctrl-C)
  // and at an interruption point (its own run's time limit) every 10 ms;
  // either may end the wait by throwing.
  template <class T, class Use>
  decltype(auto) with(Use&& use) const {
    while (!mutex_.try_lock()) {
      // The point runs as the caller left the embedding layer (it may call
      // back into it), the wait inside the hooks.
      interruption_point();
      const LockWait wait;
      if (mutex_.try_lock_for(std::chrono::milliseconds(10))) break;
      wait.check();
    }
    const std::lock_guard<std::timed_mutex> lock(mutex_, std::adopt_lock);
    if (!value_) {
      value_ = std::make_shared<T>();
      tag_ = &kTag<T>;
    } else if (tag_ != &kTag<T>) {
      throw InternalFailure("an evaluation's derived cache was asked for another type");
    }
    return use(*static_cast<T*>(value_.get()));
  }

 private:
  // One address per type, to tell what the slot holds.
  template <class T>
  static constexpr char kTag = 0;

  mutable std::timed_mutex mutex_;
  mutable std::shared_ptr<void> value_;
  mutable const void* tag_ = nullptr;
};

}  // namespace vornik
