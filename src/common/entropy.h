// Operating-system entropy for the generators that are not seeded.
#pragma once

#include <cstddef>

namespace vornik {

// Fills `out` with `size` bytes from the operating system; a failure raises
// InternalFailure whose text starts with `failure`.
void fill_from_entropy(void* out, std::size_t size, const char* failure);

}  // namespace vornik
