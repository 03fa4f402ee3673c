// QAPLIB quadratic-assignment files (.dat): the size n, then the n x n
// matrix A, then the n x n matrix B, all by tokens, so that blank lines and
// rows wrapped over several lines read alike.
//
// Failures: a file that cannot be opened or read throws IoError(errno,
// description, path); any other content throws FormatError naming the file,
// the line and what was expected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/line_reader.h"

namespace vornik {

struct QaplibInstance {
  std::uint32_t n = 0;
  // Row by row: A[i][j] at a[i * n + j], likewise B.
  std::vector<double> a;
  std::vector<double> b;
};

QaplibInstance parse_qaplib(ByteSource& source, const std::string& file);
QaplibInstance read_qaplib(const std::string& path);

}  // namespace vornik
