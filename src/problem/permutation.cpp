/*
 * Validates a list in two passes, range and then repeats, and only afterwards builds or hands back
 * the state; both entry points share the one template.
 */
#include "problem/permutation.h"

#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "common/failure.h"

namespace vornik {
namespace {

template <class T>
void check(std::span<const T> values, std::uint32_t n) {
  if (values.size() != n)
    throw Rejection("state has " + std::to_string(values.size()) +
                    " entries but the problem has size " + std::to_string(n));
  for (std::size_t k = 0; k < values.size(); ++k) {
    const T v = values[k];
    bool negative = false;
    if constexpr (std::is_signed_v<T>) negative = v < 0;
    // Compared in 64 bits, so an entry of 2^32 is refused rather than wrapping to 0. This pass
    // must finish first, since the next one indexes by value.
    if (negative || static_cast<std::uint64_t>(v) >= n)
      throw Rejection("state[" + std::to_string(k) + "] = " + std::to_string(v) +
                      " is out of range 0.." + std::to_string(n - 1));
  }
  // Where each value was first seen.
  constexpr auto kUnseen = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> seen_at(n, kUnseen);
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::uint32_t& first = seen_at[static_cast<std::size_t>(values[k])];
    // With n entries all in range, no repeat means none is missing. For {2, 0, 2}, k = 2 finds
    // position 0 already stored.
    if (first != kUnseen)
      throw Rejection("value " + std::to_string(values[k]) +
                      " appears twice in state, at positions " + std::to_string(first) + " and " +
                      std::to_string(k));
    first = static_cast<std::uint32_t>(k);
  }
}

}  // namespace

State permutation_of(std::span<const std::int64_t> values, std::uint32_t n) {
  check(values, n);
  // Narrowing to 32 bits loses nothing once check has passed.
  return State(values.begin(), values.end());
}

State checked_permutation(State state, std::uint32_t n) {
  check(std::span<const std::uint32_t>(state), n);
  return state;
}

}  // namespace vornik
