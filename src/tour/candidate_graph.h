// The graph of candidate edges that 1-trees are built over: each city's
// listed candidates, joined into one component where they fall apart.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vornik {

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

}  // namespace vornik
