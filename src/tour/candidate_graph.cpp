#include "tour/candidate_graph.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace vornik {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

CandidateGraph candidate_graph(std::uint32_t n, const std::uint32_t* lists, std::uint32_t stride,
                               std::uint32_t width, const EdgeCost& cost) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  edges.reserve(2 * std::size_t{n} * width);
  for (std::uint32_t c = 0; c < n; ++c)
    for (std::uint32_t r = 0; r < width; ++r) {
      const std::uint32_t x = lists[std::size_t{c} * stride + r];
      if (x == c) continue;
      edges.push_back({c, x});
      edges.push_back({x, c});
    }
  // Connected? Union-find over the edges.
  std::vector<std::uint32_t> root(n);
  std::iota(root.begin(), root.end(), 0u);
  auto find = [&](std::uint32_t a) {
    while (root[a] != a) a = root[a] = root[root[a]];
    return a;
  };
  std::uint32_t parts = n;
  for (const auto& [a, b] : edges) {
    const std::uint32_t ra = find(a), rb = find(b);
    if (ra != rb) {
      root[ra] = rb;
      --parts;
    }
  }
  if (parts > 1) {
    // Prim's algorithm over the complete graph.
    std::vector<double> key(n, kInf);
    std::vector<std::uint32_t> from(n, 0);
    std::vector<char> in(n, 0);
    key[0] = 0.0;
    for (std::uint32_t step = 0; step < n; ++step) {
      std::uint32_t v = n;
      for (std::uint32_t x = 0; x < n; ++x)
        if (!in[x] && (v == n || key[x] < key[v])) v = x;
      in[v] = 1;
      if (step > 0) {
        edges.push_back({v, from[v]});
        edges.push_back({from[v], v});
      }
      for (std::uint32_t x = 0; x < n; ++x) {
        if (in[x]) continue;
        const double d = cost(v, x);
        if (d < key[x]) {
          key[x] = d;
          from[x] = v;
        }
      }
    }
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  CandidateGraph g;
  g.n = n;
  g.start.assign(std::size_t{n} + 1, 0);
  for (const auto& e : edges) ++g.start[e.first + 1];
  for (std::uint32_t c = 0; c < n; ++c) g.start[c + 1] += g.start[c];
  g.to.resize(edges.size());
  g.cost.resize(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto [a, b] = edges[e];
    g.to[e] = b;
    // One order for both directions, so the two copies of an edge agree.
    g.cost[e] = cost(std::min(a, b), std::max(a, b));
  }
  return g;
}

}  // namespace vornik
