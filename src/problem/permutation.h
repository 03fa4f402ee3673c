// Checking that a list of integers is a permutation of 0..n-1, the only kind
// of state a problem may hold.
#pragma once

#include <cstdint>
#include <span>

#include "problem/move.h"

namespace vornik {

// The state that `values` spell out. Refuses (Rejection) a list of another
// length, an entry outside 0..n-1 (the first one) or a value that appears
// twice (the first repetition, with both positions). O(n).
State permutation_of(std::span<const std::int64_t> values, std::uint32_t n);

// The same checks for a state given natively; returns it unchanged.
State checked_permutation(State state, std::uint32_t n);

}  // namespace vornik
