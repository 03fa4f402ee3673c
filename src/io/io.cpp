// The data-file readers, built on LineReader/Tokenizer/parse_number.
#include "io/io.h"

#include <cmath>
#include <cstddef>

#include "common/failure.h"
#include "common/interruption.h"
#include "common/point_distance.h"

namespace vornik {
namespace {

[[noreturn]] void fail_number(std::string_view token, std::size_t line) {
  throw InternalFailure("invalid number '" + quote_token(token) + "' on line " +
                        std::to_string(line));
}

double number_or_fail(std::string_view token, std::size_t line) {
  // Stays unset until parse_number succeeds; fail_number never returns, so the return below is not
  // reached after a failed parse.
  double value;
  if (!parse_number(token, value)) fail_number(token, line);
  return value;
}

struct GeoPoint {
  double latitude;
  double longitude;
};

// Tokens 1..8 of a point line, taken in order so that the first problem on
// the line (a missing token or a bad number) is the one reported.
GeoPoint parse_dms_line(std::string_view line, std::size_t line_number) {
  Tokenizer tokens(line);
  double numbers[6];
  std::string_view hemisphere[2];
  std::string_view token;
  for (int k = 0; k < 8; ++k) {
    if (!tokens.next(token)) {
      throw InternalFailure("missing token " + std::to_string(k + 1) + " of 8 on line " +
                            std::to_string(line_number) +
                            " (degrees, minutes, seconds, hemisphere of latitude and longitude)");
    }
    if (k == 3 || k == 7) {
      // k / 4 sends token 3 to slot 0 (latitude) and token 7 to slot 1 (longitude).
      hemisphere[k / 4] = token;
    } else {
      // Closes the gap left by the first hemisphere letter: tokens 0 to 2 keep their index and
      // tokens 4 to 6 move down to 3 to 5.
      numbers[k - (k > 3 ? 1 : 0)] = number_or_fail(token, line_number);
    }
  }
  GeoPoint point;
  // The sign is applied after the sum, so that minutes and seconds count in the same direction as
  // the degrees: 33 30 0 S gives 33 + 0.5 = 33.5, then -33.5.
  point.latitude = (numbers[0] + numbers[1] / 60.0) + numbers[2] / 3600.0;
  if (hemisphere[0] == "S") point.latitude = -point.latitude;
  point.longitude = (numbers[3] + numbers[4] / 60.0) + numbers[5] / 3600.0;
  if (hemisphere[1] == "W") point.longitude = -point.longitude;
  return point;
}

}  // namespace

// Line ends are not kept: the numbers of all lines form one flat list, so callers work out the
// shape from the count alone. A source with no numbers gives an empty list.
std::vector<double> read_csv(ByteSource& source) {
  std::vector<double> values;
  LineReader lines(source);
  std::string_view line;
  while (lines.next(line)) {
    if (is_comment(line)) continue;
    Tokenizer tokens(line);
    std::string_view token;
    while (tokens.next(token)) values.push_back(number_or_fail(token, lines.line_number()));
  }
  return values;
}

Matrix read_distance_matrix(ByteSource& source) {
  const std::vector<double> values = read_csv(source);
  // Nine values give side 3 and pass; ten give about 3.16, which differs from its floor and is
  // refused. Zero values pass this test with side 0, hence the separate check for an empty file
  // below.
  const double side = std::sqrt(static_cast<double>(values.size()));
  if (side != std::floor(side)) throw IoError(0, "distanceMatrix is not a square");
  const auto c = static_cast<std::size_t>(side);
  if (c == 0) throw InternalFailure("the distance matrix file holds no numbers");

  Matrix matrix(c);
  for (std::size_t p = 0; p < c; ++p) {
    interruption_point();
    const auto row = values.begin() + static_cast<std::ptrdiff_t>(p * c);
    matrix[p].assign(row, row + static_cast<std::ptrdiff_t>(c));
  }
  // Only the diagonal is checked; the distances p to q and q to p may differ.
  for (std::size_t p = 0; p < c; ++p) {
    // Written as a negated equality so that a NaN on the diagonal fails.
    if (!(matrix[p][p] == 0.0)) {
      throw IoError(0, "distance to location " + std::to_string(p) + " itself is not zero");
    }
  }
  return matrix;
}

// Numbers are paired in reading order, across line ends too: 0 0 3 4 is two points at distance 5,
// however the lines are broken.
Matrix read_coord2d_to_distance_matrix(ByteSource& source) {
  std::vector<double> values = read_csv(source);
  values.resize(values.size() - values.size() % 2);  // an unpaired last number is ignored
  return point_distance_matrix(PointRule::Euclidean, values);
}

Matrix read_dms_to_distance_matrix(ByteSource& source) {
  std::vector<GeoPoint> points;
  LineReader lines(source);
  std::string_view line;
  while (lines.next(line)) {
    if (is_comment(line)) continue;
    points.push_back(parse_dms_line(line, lines.line_number()));
  }

  // Degrees to radians: the double nearest to pi / 180.
  constexpr double K = 0.017453292519943295;
  // The Earth's mean diameter in km.
  constexpr double kDiameter = 12742.0;
  const std::size_t n = points.size();
  // cos of each latitude once per point instead of once per pair; the values
  // are the same, so the distances are too.
  std::vector<double> radians(n), cosine(n);
  for (std::size_t p = 0; p < n; ++p) {
    radians[p] = points[p].latitude * K;
    cosine[p] = std::cos(radians[p]);
  }
  Matrix matrix(n);
  // All rows get their full length first, because the pair loop writes matrix[q][p] into rows it
  // has not reached yet. The diagonal keeps this zero.
  for (auto& row : matrix) {
    interruption_point();
    row.assign(n, 0.0);
  }
  for (std::size_t p = 0; p < n; ++p) {
    interruption_point();
    const double fp = radians[p];
    for (std::size_t q = p + 1; q < n; ++q) {
      const double fq = radians[q];
      // Haversine formula: h is the squared sine of half the central angle, so asin(sqrt(h)) is
      // half that angle and is multiplied by the diameter, not the radius. Two points on the
      // equator 90 degrees apart give h = 0.5, a half angle of pi / 4 and about 10007.5 km.
      const double s1 = std::sin((fq - fp) * 0.5);
      const double s2 = std::sin(((points[q].longitude - points[p].longitude) * K) * 0.5);
      const double h = cosine[q] * (cosine[p] * (s2 * s2)) + s1 * s1;
      const double d = std::asin(std::sqrt(h)) * kDiameter;
      matrix[p][q] = d;
      matrix[q][p] = d;
    }
  }
  return matrix;
}

std::vector<double> read_csv(const std::string& path) {
  // A named local, since the overload called next takes a non-const reference, which cannot bind
  // to a temporary; the other path overloads do the same.
  FileSource file(path);
  return read_csv(file);
}

Matrix read_distance_matrix(const std::string& path) {
  FileSource file(path);
  return read_distance_matrix(file);
}

Matrix read_coord2d_to_distance_matrix(const std::string& path) {
  FileSource file(path);
  return read_coord2d_to_distance_matrix(file);
}

Matrix read_dms_to_distance_matrix(const std::string& path) {
  FileSource file(path);
  return read_dms_to_distance_matrix(file);
}

}  // namespace vornik
