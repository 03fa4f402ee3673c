#include "tour/one_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "common/failure.h"
#include "common/interruption.h"

namespace vornik {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A minimum spanning tree of the graph under penalised costs, by Prim's
// algorithm with an indexed binary heap.
struct SpanningTree {
  std::vector<std::uint32_t> parent;  // the root is its own parent
  std::vector<double> parent_cost;
  std::vector<std::uint32_t> order;  // every city after its parent
  double length = 0.0;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(std::uint32_t n) : key_(n), heap_(n), at_(n) {}

  // False when the penalised costs leave some city out: a cost that
  // overflowed to infinity, or a NaN, joins nothing.
  bool build(const CandidateGraph& g, std::span<const double> pi, SpanningTree& t) {
    const std::uint32_t n = g.n;
    t.parent.assign(n, 0);
    t.parent_cost.assign(n, 0.0);
    t.order.clear();
    t.length = 0.0;
    std::fill(key_.begin(), key_.end(), kInf);
    std::fill(at_.begin(), at_.end(), kNone);
    size_ = 0;
    key_[0] = 0.0;
    push(0);
    while (size_ > 0) {
      interruption_point_at(t.order.size());
      const std::uint32_t v = pop();
      at_[v] = kDone;
      t.order.push_back(v);
      t.length += v == 0 ? 0.0 : t.parent_cost[v];
      for (std::uint32_t e = g.start[v]; e < g.start[v + 1]; ++e) {
        const std::uint32_t x = g.to[e];
        if (at_[x] == kDone) continue;
        const double c = g.cost[e] + (pi[v] + pi[x]);
        if (c < key_[x]) {
          key_[x] = c;
          t.parent[x] = v;
          t.parent_cost[x] = c;
          if (at_[x] == kNone)
            push(x);
          else
            up(at_[x]);
        }
      }
    }
    return t.order.size() == n;
  }

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu, kDone = 0xfffffffeu;
  bool less(std::uint32_t a, std::uint32_t b) const {
    return key_[a] < key_[b] || (key_[a] == key_[b] && a < b);
  }
  void place(std::uint32_t i, std::uint32_t v) {
    heap_[i] = v;
    at_[v] = i;
  }
  void push(std::uint32_t v) {
    place(size_, v);
    up(size_++);
  }
  void up(std::uint32_t i) {
    const std::uint32_t v = heap_[i];
    while (i > 0 && less(v, heap_[(i - 1) / 2])) {
      place(i, heap_[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
    place(i, v);
  }
  std::uint32_t pop() {
    const std::uint32_t top = heap_[0];
    const std::uint32_t v = heap_[--size_];
    std::uint32_t i = 0;
    for (;;) {
      std::uint32_t child = 2 * i + 1;
      if (child >= size_) break;
      if (child + 1 < size_ && less(heap_[child + 1], heap_[child])) ++child;
      if (!less(heap_[child], v)) break;
      place(i, heap_[child]);
      i = child;
    }
    if (size_ > 0) place(i, v);
    return top;
  }

  std::vector<double> key_;
  std::vector<std::uint32_t> heap_, at_;
  std::uint32_t size_ = 0;
};

// The special leaf of a spanning tree and its second edge: the leaf whose
// cheapest edge besides its tree edge is the longest.
struct Special {
  std::uint32_t city = 0, second = 0;
  double second_cost = -kInf;
};

// False when no leaf has a second edge of a cost below infinity.
bool choose_special(const CandidateGraph& g, std::span<const double> pi, const SpanningTree& t,
                    Special& s, std::vector<std::uint32_t>& degree) {
  const std::uint32_t n = g.n;
  degree.assign(n, 0);
  for (std::uint32_t v = 0; v < n; ++v)
    if (t.parent[v] != v) {
      ++degree[v];
      ++degree[t.parent[v]];
    }
  s = Special{};
  bool found = false;
  for (std::uint32_t v = 0; v < n; ++v) {
    interruption_point_at(v);
    if (degree[v] != 1) continue;
    const std::uint32_t tree_neighbour = t.parent[v] != v ? t.parent[v] : t.order[1];
    std::uint32_t best = n;
    double best_cost = kInf;
    for (std::uint32_t e = g.start[v]; e < g.start[v + 1]; ++e) {
      const std::uint32_t x = g.to[e];
      if (x == tree_neighbour) continue;
      const double c = g.cost[e] + (pi[v] + pi[x]);
      if (c < best_cost || (c == best_cost && x < best)) {
        best = x;
        best_cost = c;
      }
    }
    if (best == n) continue;
    if (!found || best_cost > s.second_cost) {
      s = {v, best, best_cost};
      found = true;
    }
  }
  if (!found) return false;
  ++degree[s.city];
  ++degree[s.second];
  return true;
}

// Largest edge cost on tree paths, by binary lifting over the parents.
class PathMax {
 public:
  explicit PathMax(const SpanningTree& t) {
    const auto n = static_cast<std::uint32_t>(t.parent.size());
    levels_ = 1;
    while ((1u << levels_) < n) ++levels_;
    n_ = n;
    up_.resize(std::size_t{levels_} * n);
    max_.resize(std::size_t{levels_} * n);
    depth_.assign(n, 0);
    for (std::uint32_t v : t.order) {
      const std::uint32_t p = t.parent[v];
      depth_[v] = p == v ? 0 : depth_[p] + 1;
      up_[v] = p;
      max_[v] = p == v ? -kInf : t.parent_cost[v];
    }
    for (std::uint32_t l = 1; l < levels_; ++l)
      for (std::uint32_t v = 0; v < n; ++v) {
        interruption_point_at(v);
        const std::uint32_t mid = up_[std::size_t{l - 1} * n + v];
        up_[std::size_t{l} * n + v] = up_[std::size_t{l - 1} * n + mid];
        max_[std::size_t{l} * n + v] =
            std::max(max_[std::size_t{l - 1} * n + v], max_[std::size_t{l - 1} * n + mid]);
      }
  }

  double operator()(std::uint32_t a, std::uint32_t b) const {
    double m = -kInf;
    if (depth_[a] < depth_[b]) std::swap(a, b);
    std::uint32_t lift = depth_[a] - depth_[b];
    for (std::uint32_t l = 0; lift > 0; ++l, lift >>= 1)
      if (lift & 1) {
        m = std::max(m, max_[std::size_t{l} * n_ + a]);
        a = up_[std::size_t{l} * n_ + a];
      }
    if (a == b) return m;
    for (std::uint32_t l = levels_; l-- > 0;) {
      const std::size_t i = std::size_t{l} * n_;
      if (up_[i + a] != up_[i + b]) {
        m = std::max({m, max_[i + a], max_[i + b]});
        a = up_[i + a];
        b = up_[i + b];
      }
    }
    return std::max({m, max_[a], max_[b]});
  }

 private:
  std::uint32_t n_ = 0, levels_ = 1;
  std::vector<std::uint32_t> up_, depth_;
  std::vector<double> max_;
};

// The minimum 1-tree and its bound, or nullopt when the penalised costs do
// not make one (see TreeBuilder::build and choose_special).
std::optional<double> one_tree(const CandidateGraph& g, std::span<const double> pi,
                               TreeBuilder& builder, SpanningTree& t, Special& s,
                               std::vector<std::uint32_t>& degree) {
  if (!builder.build(g, pi, t) || !choose_special(g, pi, t, s, degree)) return std::nullopt;
  double bound = t.length + s.second_cost;
  for (double p : pi) bound -= 2.0 * p;
  return bound;
}

}  // namespace

AlphaNearness alpha_nearness(const CandidateGraph& g, std::span<const double> pi) {
  const std::uint32_t n = g.n;
  if (n < 3) throw InternalFailure("alpha-nearness needs three cities");
  TreeBuilder builder(n);
  SpanningTree t;
  Special s;
  AlphaNearness out;
  const std::optional<double> bound = one_tree(g, pi, builder, t, s, out.degree);
  if (!bound) throw InternalFailure("alpha-nearness needs a connected graph");
  out.bound = *bound;
  out.special = s.city;
  const PathMax path_max(t);
  out.alpha.resize(g.to.size());
  for (std::uint32_t v = 0; v < n; ++v) {
    interruption_point_at(v);
    for (std::uint32_t e = g.start[v]; e < g.start[v + 1]; ++e) {
      const std::uint32_t x = g.to[e];
      const double c = g.cost[e] + (pi[v] + pi[x]);
      double a;
      if (v == s.city || x == s.city) {
        // Forced in at the special city, the edge replaces its longer one.
        const std::uint32_t other = v == s.city ? x : v;
        const std::uint32_t tree_neighbour =
            t.parent[s.city] != s.city ? t.parent[s.city] : t.order[1];
        a = other == tree_neighbour || other == s.second ? 0.0 : c - s.second_cost;
      } else {
        // Forced in elsewhere, it replaces the longest edge of the tree path
        // it closes (the special leaf lies on no such path).
        a = c - path_max(v, x);
      }
      out.alpha[e] = std::max(0.0, a);
    }
  }
  return out;
}

std::vector<double> subgradient_penalties(const CandidateGraph& g, std::uint32_t steps) {
  const std::uint32_t n = g.n;
  std::vector<double> pi(n, 0.0), best_pi(n, 0.0);
  if (n < 3 || steps == 0) return best_pi;
  TreeBuilder builder(n);
  SpanningTree t;
  Special s;
  std::vector<std::uint32_t> degree;
  std::vector<double> last(n, 0.0);
  double best = -kInf;
  double step = 0.0;
  for (std::uint32_t k = 0; k < steps; ++k) {
    // Lengths near the largest double overflow the 1-tree's sum, or the
    // penalised costs: such a bound ranks nothing, so the steps end with the
    // penalties of the best finite one (none at all when the first overflows).
    const std::optional<double> tree = one_tree(g, pi, builder, t, s, degree);
    if (!tree || !std::isfinite(*tree)) break;
    const double bound = *tree;
    // Start at a third of the mean edge and shrink geometrically: on plane
    // instances of 1000 to 4500 cities, 50 steps bring the bound within about
    // 1 % of the shortest tour.
    if (k == 0) step = 0.3 * bound / n;
    if (bound > best) {
      best = bound;
      best_pi = pi;
    }
    bool tour = true;
    for (std::uint32_t v = 0; v < n; ++v) tour = tour && degree[v] == 2;
    if (tour) break;
    // Part of the last direction is kept, which damps the zig-zag of plain
    // subgradient steps.
    for (std::uint32_t v = 0; v < n; ++v) {
      const double dir = static_cast<double>(degree[v]) - 2.0;
      pi[v] += step * (0.7 * dir + 0.3 * last[v]);
      last[v] = dir;
    }
    step *= 0.94;
  }
  return best_pi;
}

std::vector<std::uint32_t> alpha_lists(const CandidateGraph& g, std::span<const double> pi,
                                       std::uint32_t k) {
  const std::uint32_t n = g.n;
  const AlphaNearness a = alpha_nearness(g, pi);
  std::vector<std::uint32_t> out(std::size_t{n} * k);
  struct Entry {
    double alpha, cost;
    std::uint32_t city;
  };
  std::vector<Entry> row;
  for (std::uint32_t v = 0; v < n; ++v) {
    interruption_point_at(v);
    row.clear();
    for (std::uint32_t e = g.start[v]; e < g.start[v + 1]; ++e)
      row.push_back({a.alpha[e], g.cost[e], g.to[e]});
    const std::size_t keep = std::min<std::size_t>(k, row.size());
    std::partial_sort(row.begin(), row.begin() + keep, row.end(),
                      [](const Entry& x, const Entry& y) {
                        if (x.alpha != y.alpha) return x.alpha < y.alpha;
                        if (x.cost != y.cost) return x.cost < y.cost;
                        return x.city < y.city;
                      });
    for (std::uint32_t r = 0; r < k; ++r)
      out[std::size_t{v} * k + r] = row[std::min<std::size_t>(r, keep - 1)].city;
  }
  return out;
}

}  // namespace vornik
