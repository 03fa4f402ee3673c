// A start tour for the tour searches: the greedy edge matching over each
// city's nearest neighbours, its fragments chained nearest end first.
#pragma once

#include <cstdint>
#include <vector>

#include "problem/evaluation.h"

namespace vornik {

// A permutation of 0..n-1 for a tsp evaluation (matrix or points). Edges
// between near neighbours (the 10 nearest of each city) are taken shortest
// first, ties to the smaller city pair, whenever both cities still have a
// free end and the edge closes no cycle; the paths left are then joined,
// starting from the path found first, each time to the nearest free end of
// another. O(n log n) over points; O(n^2) over a matrix, which reads it all
// anyway. Deterministic. An asymmetric table is rated by d(p, q) + d(q, p).
// Refuses (Rejection) the other kinds and a table that is not n x n.
State greedy_tour(const Evaluation& e);

}  // namespace vornik
