// What an evaluation reads: its tables, built once by the constructors and
// never changed, then shared by every copy of the evaluation (reading them
// from several threads at once is safe), and the read-only views the
// kernels and the tour searches take of them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/point_distance.h"
#include "problem/derived_cache.h"

namespace vornik {

using Matrix = std::vector<std::vector<double>>;

struct EvaluationTables {
  // The bin kinds' item weights.
  std::vector<double> weights;
  // The tables as given when they are not exactly n x n (n = the
  // evaluation's size); square tables move into the flat copies below.
  Matrix distance;
  Matrix flow;
  // Row-major n x n. tsp: D itself. qap: D with its lower triangle replaced
  // by the mirrored upper one, the only part the objective reads. qap_full:
  // A and B as given.
  std::vector<double> flat_distance;
  std::vector<double> flat_flow;
  // qap with an asymmetric F, qap_full with an asymmetric B: its transpose,
  // so column reads become row reads.
  std::vector<double> flat_flow_t;
  // qap_full with an asymmetric A: its transpose.
  std::vector<double> flat_distance_t;
  // tsp over points: the stored points (see stored_points).
  std::vector<double> points;
  // What the tour layer builds from the tables on first use (its candidate
  // lists); being derived from the tables, it is shared as they are.
  DerivedCache derived;
};

// Views: pointers into the shared tables, valid while any copy of the
// evaluation lives.

// The bin kinds: weight of each item, the bin capacity.
struct WeightsView {
  const double* weights;
  double max_fill;
};

// tsp: the n x n distance table, row-major.
struct DistanceTableView {
  const double* distance;
  std::uint32_t n;
  bool symmetric;
};

// tsp over points: the rule and the points as stored (point_dimension(rule)
// coordinates each).
struct PointsView {
  PointRule rule;
  std::span<const double> points;
};

// qap and qap_full: the two n x n tables, row-major, and their transposes
// (the table itself where it is symmetric). For qap, `first` is D with its
// upper triangle mirrored (so symmetric), `second` is F; for qap_full they are
// A and B. `first_symmetric` is the symmetry of the table as given.
struct TablePairView {
  const double* first;
  const double* first_t;
  const double* second;
  const double* second_t;
  std::uint32_t n;
  bool first_symmetric;
  bool second_symmetric;
};

}  // namespace vornik
