// TSPLIB95 travelling-salesman files (TYPE TSP or ATSP): the parse of the
// header and of the coordinate or weight section, kept apart from the
// distances, which follow TSPLIB95's definitions to the last rounding so that
// published tour lengths come out exactly.
//
// Failures: a file that cannot be opened or read throws IoError(errno,
// description, path); content that is not a TSPLIB file of a supported kind
// throws FormatError naming the file, the line and what was expected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/point_distance.h"
#include "io/line_reader.h"

namespace vornik {

// EXPLICIT, then the point rules in the order of kTsplibPointRules.
enum class TsplibWeightType : std::uint8_t {
  Explicit,
  Euc2d,
  Euc3d,
  Ceil2d,
  Att,
  Geo,
  Man2d,
  Man3d,
  Max2d,
  Max3d,
};

// The TSPLIB name of a weight type ("EUC_2D", ...).
const char* tsplib_name(TsplibWeightType type);

struct TsplibInstance {
  std::string name;
  bool asymmetric = false;  // TYPE ATSP
  std::uint32_t dimension = 0;
  TsplibWeightType weight_type = TsplibWeightType::Explicit;
  // Node k's coordinates (k = TSPLIB node number - 1) at
  // coords[k * coord_dim + c], c = 0 for x, 1 for y, 2 for z. Empty unless
  // the file has a NODE_COORD_SECTION.
  std::uint32_t coord_dim = 0;
  std::vector<double> coords;
  // EXPLICIT: the dimension x dimension weights, row-major, expanded from the
  // file's EDGE_WEIGHT_FORMAT (a triangle mirrored, a missing diagonal 0),
  // the diagonal as the file gives it.
  std::vector<double> weights;
};

TsplibInstance parse_tsplib(ByteSource& source, const std::string& file);
TsplibInstance read_tsplib(const std::string& path);

// The point rule of a coordinate instance's weight type; false for EXPLICIT.
bool tsplib_point_rule(TsplibWeightType type, PointRule& rule);

// A coordinate instance's nodes, point_dimension(rule) coordinates each (a z
// the file does not give is 0), as Evaluation::tsp_coords takes them.
std::vector<double> tsplib_points(const TsplibInstance& instance, PointRule rule);

// TSPLIB's distance between nodes p and q of a coordinate instance.
double tsplib_distance(const TsplibInstance& instance, std::uint32_t p, std::uint32_t q);

// The full distance table, row-major, dimension x dimension, with a zero
// diagonal (a city's distance to itself is in no tour of two or more cities;
// ATSP files fill it with large numbers). A table larger than the machine's
// memory is refused (Rejection naming the file) instead of being attempted.
std::vector<double> tsplib_distance_table(TsplibInstance instance, const std::string& file);

}  // namespace vornik
