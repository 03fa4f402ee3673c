// Candidate lists for tour searches other than the plain nearest cities:
// quadrant neighbours, which keep a city from seeing only one side of a
// cluster, and alpha-nearness, which ranks an edge by how much it lengthens a
// minimum 1-tree (a lower bound on every tour) when forced into it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/point_distance.h"

namespace vornik {

// Whether quadrant neighbours are defined for the rule: planar rules only
// (GEO's stored coordinates are angles on a sphere).
constexpr bool planar_rule(PointRule rule) {
  return rule != PointRule::Geo && point_dimension(rule) == 2;
}

// For every point (x, y each, n points, planar rule): the `per_quadrant`
// points nearest to it by the Euclidean distance of the stored coordinates in
// each quadrant around it (x > 0, y >= 0; x <= 0, y > 0; x < 0, y <= 0;
// x >= 0, y < 0 relative to the point; ties to the smaller index), then its
// nearest points under the rule that are not yet listed, until the list holds
// min(k, n - 1) points; each list ranked by the rule's distance, ties to the
// smaller index. Row-major, n rows. Needs 4 * per_quadrant <= k.
std::vector<std::uint32_t> quadrant_neighbours(PointRule rule, std::span<const double> points,
                                               std::uint32_t per_quadrant, std::uint32_t k);

using EdgeCost = std::function<double(std::uint32_t, std::uint32_t)>;

// An undirected graph over n cities in adjacency form: the neighbours of c
// are to[start[c], start[c + 1]), with cost[e] the length of edge e.
struct CandidateGraph {
  std::uint32_t n = 0;
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> to;
  std::vector<double> cost;
};

// The edges (c, lists[c * stride + r]) for r < width in both directions,
// each once per direction (entries c itself are skipped); when they do not connect all cities, the
// edges of a minimum spanning tree of the complete graph are added (an O(n^2) scan, only then).
CandidateGraph candidate_graph(std::uint32_t n, const std::uint32_t* lists, std::uint32_t stride,
                               std::uint32_t width, const EdgeCost& cost);

// A minimum 1-tree of the graph under the costs cost(i, j) + pi[i] + pi[j]:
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
