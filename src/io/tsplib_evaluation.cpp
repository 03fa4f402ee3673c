/*
 * Asks tsplib_point_rule whether the instance has coordinates, then builds the evaluation from its
 * points or its distance table.
 */
#include "io/tsplib_evaluation.h"

#include <utility>

#include "common/failure.h"
#include "problem/dense_matrix.h"

namespace vornik {

Evaluation tsplib_evaluation(TsplibInstance instance, const std::string& file,
                             TsplibStorage storage) {
  PointRule rule;
  const bool has_points = tsplib_point_rule(instance.weight_type, rule);
  if (storage == TsplibStorage::Points && !has_points)
    throw Rejection(file + ": EXPLICIT weights have no points to keep");
  // The threshold is strict: under Automatic, 5000 cities still get a table and 5001 keep points.
  const bool points =
      has_points && (storage == TsplibStorage::Points || (storage == TsplibStorage::Automatic &&
                                                          instance.dimension > kTsplibPointsAbove));
  if (points) return Evaluation::tsp_coords(rule, tsplib_points(instance, rule));
  // Copied out first, because the instance is moved into the table builder below.
  const std::uint32_t n = instance.dimension;
  return Evaluation::tsp_dense(
      DenseMatrix{n, tsplib_distance_table(std::move(instance), file), {}});
}

}  // namespace vornik
