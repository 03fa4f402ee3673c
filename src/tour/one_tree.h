// Minimum 1-trees over the candidate graph and what is read from them:
// alpha-nearness, which ranks an edge by how much it lengthens a minimum
// 1-tree (a lower bound on every tour) when forced into it, and the
// subgradient penalties that raise that bound first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tour/candidate_graph.h"

namespace vornik {

// a minimum spanning tree plus the second cheapest edge of one of its leaves,
// the special city (the leaf whose second cheapest edge is the longest, ties
// to the smaller city). alpha[e] for each edge e of the graph is how much
// longer the least 1-tree with that special city gets when it must contain e.
struct AlphaNearness {
  std::vector<double> alpha;
  std::uint32_t special = 0;
  // Length of the 1-tree minus twice the sum of the penalties: a lower bound
  // on the length of every tour using only the graph's edges.
  double bound = 0.0;
  // Each city's degree in the 1-tree.
  std::vector<std::uint32_t> degree;
};
// Needs a connected graph over at least three cities in which the special
// leaf has a second edge.
AlphaNearness alpha_nearness(const CandidateGraph& g, std::span<const double> pi);

// Penalties from up to `steps` subgradient steps that raise the 1-tree bound
// (each step moves a city's penalty by its degree minus two); the best
// bound's penalties. The steps stop where the bound or the penalised costs
// overflow (lengths near the largest double), so the penalties always give
// a 1-tree: all zeros when even the first bound overflows.
std::vector<double> subgradient_penalties(const CandidateGraph& g, std::uint32_t steps);

// For every city, the min(k, neighbours) neighbours in the graph with the
// smallest alpha under `pi`, smallest first (ties to the shorter edge, then
// the smaller city). A city with fewer neighbours repeats its last entry.
// Row-major, n rows of k.
std::vector<std::uint32_t> alpha_lists(const CandidateGraph& g, std::span<const double> pi,
                                       std::uint32_t k);

}  // namespace vornik
