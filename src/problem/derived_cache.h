// A slot for data that a layer above the evaluations derives from an
// evaluation's tables (the tour layer's candidate lists): built on first use,
// then shared, as the tables are, by every copy of the evaluation. The
// evaluation holds it without knowing its type.
#pragma once

#include <memory>
#include <mutex>

#include "common/failure.h"

namespace vornik {

class DerivedCache {
 public:
  // Runs `use(T&)` under the slot's lock on the T it holds, made on first
  // use, and returns what `use` returns. A slot holds one type only.
  template <class T, class Use>
  decltype(auto) with(Use&& use) const {
    const std::lock_guard<std::mutex> lock(mutex_);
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

  mutable std::mutex mutex_;
  mutable std::shared_ptr<void> value_;
  mutable const void* tag_ = nullptr;
};

}  // namespace vornik
