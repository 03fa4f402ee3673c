// Distance rules between points: the single definition that both the readers
// building a full matrix and the coordinate evaluation computing each distance
// when needed use, so that the two give the same doubles bit for bit.
//
// Points are stored flat, `point_dimension(rule)` doubles each. GEO points are
// stored converted (latitude and longitude in radians, see geo_point), so the
// per-pair rule does no per-point work.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/interruption.h"

namespace vornik {

enum class PointRule : std::uint8_t {
  Euclidean,  // sqrt(dy*dy + dx*dx), not rounded
  Euc2d,      // Euclidean rounded to the nearest integer
  Ceil2d,     // Euclidean rounded up
  Att,        // pseudo-Euclidean: sqrt((dx*dx + dy*dy) / 10), rounded up unless exact
  Geo,        // great circle on a sphere of radius 6378.388, truncated, plus one
  Man2d,      // |dx| + |dy|, rounded to the nearest integer
  Max2d,      // the larger of |dx| and |dy|, each rounded to the nearest integer
  Euc3d,      // Euclidean in three dimensions rounded to the nearest integer
  Man3d,      // |dx| + |dy| + |dz|, rounded to the nearest integer
  Max3d,      // the largest of |dx|, |dy| and |dz|, each rounded to the nearest integer
};

constexpr std::size_t point_dimension(PointRule rule) {
  return rule == PointRule::Euc3d || rule == PointRule::Man3d || rule == PointRule::Max3d ? 3 : 2;
}

// TSPLIB's EDGE_WEIGHT_TYPE names of the rules over points, in TSPLIB's
// order: the one table of these names (the file reader's weight types follow
// it, after EXPLICIT).
struct TsplibRuleName {
  std::string_view name;
  PointRule rule;
};
inline constexpr TsplibRuleName kTsplibPointRules[] = {
    {"EUC_2D", PointRule::Euc2d}, {"EUC_3D", PointRule::Euc3d}, {"CEIL_2D", PointRule::Ceil2d},
    {"ATT", PointRule::Att},      {"GEO", PointRule::Geo},      {"MAN_2D", PointRule::Man2d},
    {"MAN_3D", PointRule::Man3d}, {"MAX_2D", PointRule::Max2d}, {"MAX_3D", PointRule::Max3d},
};

// The rule of a TSPLIB EDGE_WEIGHT_TYPE name; false for any other name.
inline bool tsplib_point_rule(std::string_view name, PointRule& rule) {
  for (const auto& [text, r] : kTsplibPointRules) {
    if (text == name) {
      rule = r;
      return true;
    }
  }
  return false;
}

// "EUC_2D, EUC_3D, ...", for messages that list them.
inline std::string tsplib_point_rule_names() {
  std::string out;
  for (const auto& entry : kTsplibPointRules) {
    if (!out.empty()) out += ", ";
    out += entry.name;
  }
  return out;
}

namespace point_distance_detail {

// Nearest integer with halves rounded up, the rounding of every integral rule.
inline double nearest(double x) { return std::floor(x + 0.5); }

}  // namespace point_distance_detail

// The distance from point a to point b under `Rule`. Every rule is exactly
// symmetric: swapping a and b only negates the differences. Searches over
// points call it for nearly every distance they read, from many places in
// one loop, where the compiler would rather call it than copy it; inlined,
// the tour search over fnl4461's points makes a few percent more kicks.
template <PointRule Rule>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline double
point_distance(const double* a, const double* b) {
  using point_distance_detail::nearest;
  if constexpr (Rule == PointRule::Geo) {
    constexpr double kRadius = 6378.388;
    const double q1 = std::cos(a[1] - b[1]);
    const double q2 = std::cos(a[0] - b[0]);
    const double q3 = std::cos(a[0] + b[0]);
    return std::trunc(kRadius * std::acos(0.5 * ((1.0 + q1) * q2 - (1.0 - q1) * q3)) + 1.0);
  } else if constexpr (Rule == PointRule::Euc3d) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return nearest(std::sqrt(dx * dx + dy * dy + dz * dz));
  } else if constexpr (Rule == PointRule::Man3d) {
    return nearest(std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]));
  } else if constexpr (Rule == PointRule::Max3d) {
    return std::max(std::max(nearest(std::fabs(a[0] - b[0])), nearest(std::fabs(a[1] - b[1]))),
                    nearest(std::fabs(a[2] - b[2])));
  } else if constexpr (Rule == PointRule::Man2d) {
    return nearest(std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]));
  } else if constexpr (Rule == PointRule::Max2d) {
    return std::max(nearest(std::fabs(a[0] - b[0])), nearest(std::fabs(a[1] - b[1])));
  } else {
    const double dy = a[1] - b[1];
    const double dx = a[0] - b[0];
    const double squared = dy * dy + dx * dx;
    if constexpr (Rule == PointRule::Euclidean) {
      return std::sqrt(squared);
    } else if constexpr (Rule == PointRule::Euc2d) {
      return nearest(std::sqrt(squared));
    } else if constexpr (Rule == PointRule::Ceil2d) {
      return std::ceil(std::sqrt(squared));
    } else {
      static_assert(Rule == PointRule::Att);
      const double r = std::sqrt(squared / 10.0);
      const double t = nearest(r);
      return t < r ? t + 1.0 : t;
    }
  }
}

// A TSPLIB GEO coordinate DDD.MM (whole degrees, then minutes as the
// fraction) in radians, with TSPLIB's value of pi.
inline double geo_radians(double ddd_mm) {
  constexpr double kPi = 3.141592;
  const double degrees = std::trunc(ddd_mm);
  const double minutes = ddd_mm - degrees;
  return kPi * (degrees + 5.0 * minutes / 3.0) / 180.0;
}

// The points of a file as the rules read them: GEO coordinates converted to
// radians, every other rule's unchanged. `points` holds whole points only.
inline std::vector<double> stored_points(PointRule rule, std::vector<double> points) {
  if (rule == PointRule::Geo)
    for (double& c : points) c = geo_radians(c);
  return points;
}

// Calls f.template operator()<Rule>() with `rule` as a compile-time value, so
// a loop over many pairs chooses its rule once.
template <class F>
decltype(auto) with_point_rule(PointRule rule, F&& f) {
  switch (rule) {
    case PointRule::Euclidean:
      return f.template operator()<PointRule::Euclidean>();
    case PointRule::Euc2d:
      return f.template operator()<PointRule::Euc2d>();
    case PointRule::Ceil2d:
      return f.template operator()<PointRule::Ceil2d>();
    case PointRule::Att:
      return f.template operator()<PointRule::Att>();
    case PointRule::Geo:
      return f.template operator()<PointRule::Geo>();
    case PointRule::Man2d:
      return f.template operator()<PointRule::Man2d>();
    case PointRule::Max2d:
      return f.template operator()<PointRule::Max2d>();
    case PointRule::Man3d:
      return f.template operator()<PointRule::Man3d>();
    case PointRule::Max3d:
      return f.template operator()<PointRule::Max3d>();
    case PointRule::Euc3d:
      break;
  }
  return f.template operator()<PointRule::Euc3d>();
}

// The full n x n table of stored points (see stored_points): zero on the
// diagonal, each pair computed once and mirrored.
inline std::vector<std::vector<double>> point_distance_matrix(PointRule rule,
                                                              const std::vector<double>& points) {
  const std::size_t dim = point_dimension(rule);
  const std::size_t n = points.size() / dim;
  std::vector<std::vector<double>> matrix(n);
  for (auto& row : matrix) {
    interruption_point();
    row.assign(n, 0.0);
  }
  with_point_rule(rule, [&]<PointRule Rule>() {
    for (std::size_t p = 0; p < n; ++p) {
      interruption_point();
      for (std::size_t q = p + 1; q < n; ++q) {
        const double d = point_distance<Rule>(&points[p * dim], &points[q * dim]);
        matrix[p][q] = d;
        matrix[q][p] = d;
      }
    }
  });
  return matrix;
}

}  // namespace vornik
