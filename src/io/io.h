// Readers for travelling-salesman data: a flat list of numbers, a full
// distance matrix, planar coordinates, and degree-minute-second coordinates.
// Each opens, reads and closes its file within the call.
//
// Failures: a file that cannot be opened throws IoError(errno, "<description>
// (os error N)"); the matrix file's shape and diagonal checks throw
// IoError(0, <message>); any other bad content (a token that is not a number,
// a short degree-minute-second line, invalid UTF-8, a failing read, a matrix
// file without numbers) throws InternalFailure.
#pragma once

#include <string>
#include <vector>

#include "io/line_reader.h"
#include "io/number_parse.h"

namespace vornik {

// Rows of numbers as read; the same type the evaluations take their tables in.
using Matrix = std::vector<std::vector<double>>;

// Every number of every non-comment line, in reading order.
std::vector<double> read_csv(const std::string& path);
std::vector<double> read_csv(ByteSource& source);

// The numbers row by row as a c x c matrix with a zero diagonal.
Matrix read_distance_matrix(const std::string& path);
Matrix read_distance_matrix(ByteSource& source);

// Euclidean distances between the points (x y pairs) of the file.
Matrix read_coord2d_to_distance_matrix(const std::string& path);
Matrix read_coord2d_to_distance_matrix(ByteSource& source);

// Great-circle distances in km between the points of the file, one point per
// line: degrees, minutes, seconds and hemisphere of latitude, then longitude.
Matrix read_dms_to_distance_matrix(const std::string& path);
Matrix read_dms_to_distance_matrix(ByteSource& source);

}  // namespace vornik
