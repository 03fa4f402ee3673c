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
// How the paths are chained: each time, every free end compared (the rule),
// or, for points under a rule that rises with the Euclidean distance
// (EUCLIDEAN, EUC_2D, CEIL_2D), a grid of the free ends read outwards from
// the tail, which finds the same end. BySize takes the grid from 100,000
// points on, where the comparisons take seconds.
enum class GreedyChaining : std::uint8_t { BySize, EveryEnd, Grid };

State greedy_tour(const Evaluation& e, GreedyChaining chaining = GreedyChaining::BySize);

}  // namespace vornik
