// The tabu list: fingerprints of the last states a run moved to, oldest
// dropped first. Its room is taken once, so pushing never allocates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/failure.h"

namespace vornik {

class TabuList {
 public:
  // The most entries a list may reserve: 8 bytes each must stay within the
  // 2^31 - 1 bytes a 32-bit process can size.
  static constexpr std::uint32_t kMaxSize = 268435455;

  // A size of 0 keeps one entry: the state just reached is always tabu.
  explicit TabuList(std::uint32_t size) : capacity_(size == 0 ? 1 : size) {
    if (size > kMaxSize) throw InternalFailure("tabu list size too large to reserve");
    entries_.reserve(capacity_);
  }

  void push(std::uint64_t hash) {
    if (entries_.size() < capacity_) {
      entries_.push_back(hash);
      return;
    }
    entries_[oldest_] = hash;
    oldest_ = oldest_ + 1 == capacity_ ? 0 : oldest_ + 1;
  }

  bool contains(std::uint64_t hash) const {
    return std::find(entries_.begin(), entries_.end(), hash) != entries_.end();
  }

  std::size_t size() const { return entries_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_;
  std::size_t oldest_ = 0;
  std::vector<std::uint64_t> entries_;
};

}  // namespace vornik
