#include "tour/nearest_neighbours.h"

#include <algorithm>
#include <numeric>

#include "common/all_finite.h"
#include "common/failure.h"
#include "common/interruption.h"
#include "common/point_distance.h"

namespace vornik {
namespace {

using Index = std::uint32_t;

// A candidate: its key and index, ordered by key, then index. The best k
// under this strict order are unique, so the tree's shape cannot change them.
struct Candidate {
  double key;
  Index index;
  friend bool operator<(const Candidate& a, const Candidate& b) {
    return a.key < b.key || (a.key == b.key && a.index < b.index);
  }
};

// Nodes split the range [lo, hi) of `order` at mid: positions lo..mid-1 hold
// coordinates <= the split value on the split axis, mid..hi-1 values >= it.
struct Node {
  Index lo, hi;
  Index left = 0, right = 0;  // child nodes; 0 for a leaf (the root is node 0)
  std::uint8_t axis = 0;
  double split = 0.0;
};

template <PointRule Rule>
class KdTree {
 public:
  explicit KdTree(std::span<const double> points)
      : points_(points.data()), order_(points.size() / kDim) {
    std::iota(order_.begin(), order_.end(), Index{0});
    nodes_.reserve(2 * order_.size() / kLeaf + 2);
    build(0, static_cast<Index>(order_.size()));
    // The leaves' points side by side: a leaf is read without a cache miss
    // per point.
    coords_.resize(order_.size() * kDim);
    for (std::size_t pos = 0; pos < order_.size(); ++pos)
      std::copy(at(order_[pos]), at(order_[pos]) + kDim, coords_.begin() + pos * kDim);
  }

  // The points in the tree's order, in which neighbours lie close together.
  const std::vector<Index>& order() const { return order_; }

  // The best `k` points for `query` (itself excluded) into `heap`, a max-heap
  // under Candidate's order, sorted best first on return.
  void nearest(Index query, std::size_t k, std::vector<Candidate>& heap) const {
    heap.clear();
    if (k == 0 || order_.empty()) return;
    visit(0, query, k, heap);
    std::sort_heap(heap.begin(), heap.end());
  }

 private:
  static constexpr Index kLeaf = 8;

  static constexpr std::size_t kDim = point_dimension(Rule);

  const double* at(Index p) const { return points_ + static_cast<std::size_t>(p) * kDim; }

  Index build(Index lo, Index hi) {
    const auto id = static_cast<Index>(nodes_.size());
    nodes_.push_back(Node{lo, hi});
    if (hi - lo >= kCitiesPerInterruptionPoint) interruption_point();
    if (hi - lo <= kLeaf) return id;
    // Split the widest extent, at the median.
    std::uint8_t axis = 0;
    double widest = -1.0;
    for (std::size_t d = 0; d < kDim; ++d) {
      double low = at(order_[lo])[d], high = low;
      for (Index k = lo + 1; k < hi; ++k) {
        const double c = at(order_[k])[d];
        low = std::min(low, c);
        high = std::max(high, c);
      }
      if (high - low > widest) {
        widest = high - low;
        axis = static_cast<std::uint8_t>(d);
      }
    }
    const Index mid = lo + (hi - lo) / 2;
    std::nth_element(order_.begin() + lo, order_.begin() + mid, order_.begin() + hi,
                     [&](Index a, Index b) { return at(a)[axis] < at(b)[axis]; });
    const double split = at(order_[mid])[axis];
    const Index left = build(lo, mid);
    const Index right = build(mid, hi);
    Node& node = nodes_[id];
    node.axis = axis;
    node.split = split;
    node.left = left;
    node.right = right;
    return id;
  }

  void offer(Candidate c, std::size_t k, std::vector<Candidate>& heap) const {
    if (heap.size() < k) {
      heap.push_back(c);
      std::push_heap(heap.begin(), heap.end());
    } else if (c < heap.front()) {
      std::pop_heap(heap.begin(), heap.end());
      heap.back() = c;
      std::push_heap(heap.begin(), heap.end());
    }
  }

  void visit(Index id, Index query, std::size_t k, std::vector<Candidate>& heap) const {
    const Node& node = nodes_[id];
    const double* q = at(query);
    if (node.left == 0) {
      for (Index pos = node.lo; pos < node.hi; ++pos) {
        const Index p = order_[pos];
        if (p != query)
          offer(Candidate{point_distance<Rule>(q, &coords_[std::size_t{pos} * kDim]), p}, k, heap);
      }
      return;
    }
    const bool below = q[node.axis] < node.split;
    visit(below ? node.left : node.right, query, k, heap);
    if (heap.size() < k) {
      visit(below ? node.right : node.left, query, k, heap);
      return;
    }
    // The probe differs from the query only on the split axis, where it lies
    // on the split: every point beyond is at least as far under each planar
    // rule (their roundings are monotone). At equal distance a smaller index
    // may still win, hence <=.
    double probe[kDim];
    for (std::size_t d = 0; d < kDim; ++d) probe[d] = q[d];
    probe[node.axis] = node.split;
    if (point_distance<Rule>(q, probe) <= heap.front().key)
      visit(below ? node.right : node.left, query, k, heap);
  }

  const double* points_;
  std::vector<Index> order_;
  std::vector<double> coords_;
  std::vector<Node> nodes_;
};

// Every pair, for the rule whose distance no axis bounds (GEO near a pole).
template <PointRule Rule>
void all_pairs(std::span<const double> points, std::size_t k, std::vector<std::uint32_t>& lists) {
  constexpr std::size_t dim = point_dimension(Rule);
  const std::size_t n = points.size() / dim;
  std::vector<Candidate> row;
  row.reserve(n);
  for (std::size_t p = 0; p < n; ++p) {
    interruption_point();
    row.clear();
    for (std::size_t q = 0; q < n; ++q)
      if (q != p)
        row.push_back(
            {point_distance<Rule>(&points[p * dim], &points[q * dim]), static_cast<Index>(q)});
    std::partial_sort(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(k), row.end());
    for (std::size_t r = 0; r < k; ++r) lists[p * k + r] = row[r].index;
  }
}

}  // namespace

std::vector<std::uint32_t> nearest_neighbours(PointRule rule, std::span<const double> points,
                                              std::uint32_t k) {
  if (!all_finite(points)) throw Rejection("nearest neighbours need finite coordinates");
  const std::size_t n = points.size() / point_dimension(rule);
  const std::size_t width = std::min<std::size_t>(k, n > 0 ? n - 1 : 0);
  std::vector<std::uint32_t> lists(n * width);
  if (width == 0) return lists;
  with_point_rule(rule, [&]<PointRule Rule>() {
    if constexpr (Rule == PointRule::Geo) {
      all_pairs<Rule>(points, width, lists);
    } else {
      const KdTree<Rule> tree(points);
      std::vector<Candidate> heap;
      heap.reserve(width);
      // In the tree's order, so that one query reads what the last one did.
      for (std::size_t i = 0; i < n; ++i) {
        interruption_point_at(i);
        const std::size_t p = tree.order()[i];
        tree.nearest(static_cast<Index>(p), width, heap);
        for (std::size_t r = 0; r < width; ++r) lists[p * width + r] = heap[r].index;
      }
    }
  });
  return lists;
}

}  // namespace vornik
