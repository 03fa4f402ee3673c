// TSPLIB95's distances. TSPLIB95 writes them with C integer conversions; the
// point rules (common/point_distance.h) keep each as a double with the same
// value, and the tour over points reads the same rules, so a file's table and
// its points give the same distances bit for bit.
#include <algorithm>
#include <cstddef>

#include "common/interruption.h"
#include "io/table_memory.h"
#include "io/tsplib.h"

namespace vornik {
namespace {

// The node's coordinates as the rule reads them: a z the file does not give
// is 0, GEO coordinates in radians.
void stored_point(const TsplibInstance& t, PointRule rule, std::uint32_t node, double* out) {
  const std::size_t dim = point_dimension(rule);
  const std::size_t given = std::min<std::size_t>(dim, t.coord_dim);
  for (std::size_t c = 0; c < dim; ++c) {
    const double x = c < given ? t.coords[std::size_t{node} * t.coord_dim + c] : 0.0;
    out[c] = rule == PointRule::Geo ? geo_radians(x) : x;
  }
}

}  // namespace

bool tsplib_point_rule(TsplibWeightType type, PointRule& rule) {
  if (type == TsplibWeightType::Explicit) return false;
  rule = kTsplibPointRules[static_cast<std::size_t>(type) - 1].rule;
  return true;
}

std::vector<double> tsplib_points(const TsplibInstance& t, PointRule rule) {
  const std::size_t dim = point_dimension(rule);
  const std::size_t given = std::min<std::size_t>(dim, t.coord_dim);
  std::vector<double> points(std::size_t{t.dimension} * dim, 0.0);
  for (std::size_t p = 0; p < t.dimension; ++p)
    for (std::size_t c = 0; c < given; ++c) points[p * dim + c] = t.coords[p * t.coord_dim + c];
  return points;
}

double tsplib_distance(const TsplibInstance& t, std::uint32_t p, std::uint32_t q) {
  PointRule rule;
  if (!tsplib_point_rule(t.weight_type, rule)) return 0.0;
  double a[3], b[3];
  stored_point(t, rule, p, a);
  stored_point(t, rule, q, b);
  return with_point_rule(rule, [&]<PointRule Rule>() { return point_distance<Rule>(a, b); });
}

std::vector<double> tsplib_distance_table(TsplibInstance t, const std::string& file) {
  const std::size_t n = t.dimension;
  std::vector<double> table;
  PointRule rule;
  if (!tsplib_point_rule(t.weight_type, rule)) {
    table = std::move(t.weights);  // built, and its memory checked, by the parse
  } else {
    table = zero_table(n, file);
    const std::size_t dim = point_dimension(rule);
    const std::vector<double> points = stored_points(rule, tsplib_points(t, rule));
    with_point_rule(rule, [&]<PointRule Rule>() {
      for (std::size_t p = 0; p < n; ++p) {
        interruption_point();
        for (std::size_t q = p + 1; q < n; ++q) {
          const double d = point_distance<Rule>(&points[p * dim], &points[q * dim]);
          table[p * n + q] = d;
          table[q * n + p] = d;
        }
      }
    });
  }
  for (std::size_t p = 0; p < n; ++p) table[p * n + p] = 0.0;
  return table;
}

}  // namespace vornik
