// What the solution-file writers share: the check that what they are given
// is a permutation, and the write of the finished text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornik {

// Refuses (Rejection) anything but a permutation of 0..n-1, n >= 1, naming
// the value as `what` ("tour", "assignment").
void check_permutation(const std::vector<std::uint32_t>& values, const char* what);

// Writes `text` as the whole file at `path` through the system calls, so that
// an open or a write a signal cuts short (a FIFO waiting for its reader, say)
// reaches an interruption point. Failures throw IoError naming the path.
void write_solution_text(const std::string& path, const std::string& text);

}  // namespace vornik
