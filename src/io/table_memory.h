// Memory for an n x n table of doubles, checked before it is allocated.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vornik {

// An n x n table of zeros. One that cannot be had (more than the machine's
// memory, than a resource limit leaves, or than the memory available now)
// is refused with a Rejection naming the file, instead of ending in a bare
// out-of-memory error, swapping or the kernel's OOM killer. It is zeroed a
// row at a time so that touching gigabytes of new memory can be interrupted.
std::vector<double> zero_table(std::size_t n, const std::string& file);

}  // namespace vornik
