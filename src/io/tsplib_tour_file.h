// TSPLIB tour files (.tour: TYPE TOUR, a TOUR_SECTION of 1-based node ids
// ended by -1), read and written. In memory, tours count from 0.
//
// Failures: a file that cannot be opened, read or written throws
// IoError(errno, description, path); content that is not such a file throws
// FormatError naming the file, the line and what was expected; a tour to
// write that is not a permutation of 0..n-1 is a Rejection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/line_reader.h"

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

}  // namespace vornik
