// Solution files: TSPLIB tours (.tour: TYPE TOUR, a TOUR_SECTION of 1-based
// node ids ended by -1) and QAPLIB solutions (.sln: n, the value, then the
// 1-based permutation), read and written. In memory, tours and permutations
// count from 0.
//
// Failures: a file that cannot be opened, read or written throws
// IoError(errno, description, path); content that is not such a file throws
// FormatError naming the file, the line and what was expected; a tour or
// permutation to write that is not a permutation of 0..n-1 is a Rejection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/line_reader.h"
#include "problem/evaluation.h"

namespace vornik {

// The tour of a TSPLIB tour file, node k of the file as city k - 1. The
// entries TYPE (if given, TOUR), DIMENSION (if given, the number of nodes
// listed), NAME and COMMENT may precede TOUR_SECTION; the section ends at
// -1, at EOF or at the end of the text, and must list every node once.
std::vector<std::uint32_t> parse_tsplib_tour(ByteSource& source, const std::string& file);
std::vector<std::uint32_t> read_tsplib_tour(const std::string& path);

// The file text of a tour (cities 0..n-1, n >= 1) under the given NAME.
std::string tsplib_tour_text(const std::vector<std::uint32_t>& tour, const std::string& name);
void write_tsplib_tour(const std::string& path, const std::vector<std::uint32_t>& tour,
                       const std::string& name);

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
