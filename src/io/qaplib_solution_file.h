// QAPLIB solution files (.sln: n, the value, then the 1-based permutation),
// read and written. In memory, permutations count from 0.
//
// Failures: a file that cannot be opened, read or written throws
// IoError(errno, description, path); content that is not such a file throws
// FormatError naming the file, the line and what was expected; a permutation
// to write that is not a permutation of 0..n-1 is a Rejection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/line_reader.h"
#include "problem/evaluation.h"

namespace vornik {

struct QaplibSolutionFile {
  double value = 0.0;
  // The permutation as listed, shifted to count from 0.
  std::vector<std::uint32_t> permutation;
  // True when the file lists 0..n-1 instead of QAPLIB's 1..n.
  bool zero_based = false;
};

// n, the value, then n entries, by tokens (line breaks are free); a line
// holding '#' is a comment. The entries must be a permutation of 1..n or of
// 0..n-1.
QaplibSolutionFile parse_qaplib_solution(ByteSource& source, const std::string& file);
QaplibSolutionFile read_qaplib_solution(const std::string& path);

// Which reading of a solution gives the value its file states under an
// evaluation: the permutation as listed, else its inverse (the other
// convention for what the permutation maps). Sets `inverse` and returns the
// state in this library's convention. An evaluation of another size is a
// Rejection; a file whose value neither reading gives is a FormatError that
// names both values.
std::vector<std::uint32_t> qaplib_solution_state(const QaplibSolutionFile& solution,
                                                 const Evaluation& evaluation,
                                                 const std::string& file, bool& inverse);

// "n value" on the first line, then the permutation counted from 1.
std::string qaplib_solution_text(const std::vector<std::uint32_t>& assignment, double value);
void write_qaplib_solution(const std::string& path, const std::vector<std::uint32_t>& assignment,
                           double value);

}  // namespace vornik
