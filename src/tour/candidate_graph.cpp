#include "tour/candidate_graph.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "common/interruption.h"

namespace vornik {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

CandidateGraph candidate_graph(std::uint32_t n, const std::uint32_t* lists, std::uint32_t stride,
                               std::uint32_t width, const EdgeCost& cost) {
  // Edge r of city c, or c itself for none.
  auto listed = [&](std::uint32_t c, std::uint32_t r) {
    return lists[std::size_t{c} * stride + r];
  };
  // Connected? Union-find over the listed edges.
  std::vector<std::uint32_t> root(n);
  std::iota(root.begin(), root.end(), 0u);
  auto find = [&](std::uint32_t a) {
    while (root[a] != a) a = root[a] = root[root[a]];
    return a;
  };
  std::uint32_t parts = n;
  for (std::uint32_t c = 0; c < n; ++c) {
    interruption_point_at(c);
    for (std::uint32_t r = 0; r < width; ++r) {
      const std::uint32_t ra = find(c), rb = find(listed(c, r));
      if (ra != rb) {
        root[ra] = rb;
        --parts;
      }
    }
  }
  // The edges of a spanning tree where the lists fall apart.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> extra;
  if (parts > 1) {
    // Prim's algorithm over the complete graph.
    std::vector<double> key(n, kInf);
    std::vector<std::uint32_t> from(n, 0);
    std::vector<char> in(n, 0);
    key[0] = 0.0;
    for (std::uint32_t step = 0; step < n; ++step) {
      // Each step reads every city.
      interruption_point();
      std::uint32_t v = n;
      for (std::uint32_t x = 0; x < n; ++x)
        if (!in[x] && (v == n || key[x] < key[v])) v = x;
      in[v] = 1;
      if (step > 0) extra.push_back({v, from[v]});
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
  // Every edge in both directions grouped by its first city (a counting
  // sort), each group sorted and rid of repeats: the graph a sort of all the
  // edges would give, built without a list of them all.
  std::vector<std::uint32_t> count(std::size_t{n} + 1, 0);
  for (std::uint32_t c = 0; c < n; ++c)
    for (std::uint32_t r = 0; r < width; ++r) {
      const std::uint32_t x = listed(c, r);
      if (x == c) continue;
      ++count[c + 1];
      ++count[x + 1];
    }
  for (const auto& [a, b] : extra) {
    ++count[a + 1];
    ++count[b + 1];
  }
  for (std::uint32_t c = 0; c < n; ++c) count[c + 1] += count[c];
  std::vector<std::uint32_t> grouped(count[n]);
  {
    std::vector<std::uint32_t> fill(count.begin(), count.end() - 1);
    auto add = [&](std::uint32_t a, std::uint32_t b) {
      grouped[fill[a]++] = b;
      grouped[fill[b]++] = a;
    };
    for (std::uint32_t c = 0; c < n; ++c) {
      interruption_point_at(c);
      for (std::uint32_t r = 0; r < width; ++r)
        if (listed(c, r) != c) add(c, listed(c, r));
    }
    for (const auto& [a, b] : extra) add(a, b);
  }
  CandidateGraph g;
  g.n = n;
  g.start.assign(std::size_t{n} + 1, 0);
  std::uint32_t kept = 0;
  for (std::uint32_t c = 0; c < n; ++c) {
    interruption_point_at(c);
    const auto first = grouped.begin() + count[c], last = grouped.begin() + count[c + 1];
    std::sort(first, last);
    // Moved down in place: the groups only shrink.
    const auto unique_end = std::unique(first, last), to = grouped.begin() + kept;
    const auto end = to == first ? unique_end : std::copy(first, unique_end, to);
    kept = static_cast<std::uint32_t>(end - grouped.begin());
    g.start[c + 1] = kept;
  }
  grouped.resize(kept);
  grouped.shrink_to_fit();
  g.to = std::move(grouped);
  g.cost.resize(g.to.size());
  for (std::uint32_t a = 0; a < n; ++a) {
    interruption_point_at(a);
    for (std::uint32_t e = g.start[a]; e < g.start[a + 1]; ++e) {
      const std::uint32_t b = g.to[e];
      // One order for both directions, so the two copies of an edge agree.
      g.cost[e] = cost(std::min(a, b), std::max(a, b));
    }
  }
  return g;
}

}  // namespace vornik
