/*
 * Keeps a division of weighted items into bins and improves it by moves and exchanges that raise
 * the sum of squared fills or empty a bin. The members items, fill and bin_of describe the same
 * state and must change together, which put, take and drop_empty see to. Groups are built by
 * first_fit_decreasing or from a Packing, improved by descend_pass, and flattened to an item order
 * by canonical_order.
 */
#include "local_search/bin_search/groups.h"

#include <algorithm>
#include <numeric>

namespace vornik::bins {

std::uint32_t Groups::open_bin() {
  items.emplace_back();
  fill.push_back(0.0);
  return bins() - 1;
}

// Checks neither the capacity nor whether x is still in another bin; callers test the fit and take
// x out first.
void Groups::put(Item x, std::uint32_t b) {
  items[b].push_back(x);
  fill[b] = fill[b] + w[x];
  bin_of[x] = b;
}

// The item must be in a bin. The last item of the list fills its place, so the order within the
// bin changes, and a bin left empty remains until drop_empty.
void Groups::take(Item x) {
  const std::uint32_t b = bin_of[x];
  auto& list = items[b];
  *std::find(list.begin(), list.end(), x) = list.back();
  list.pop_back();
  // Recomputed rather than decreased, so that no rounding drifts.
  double f = 0.0;
  for (Item y : list) f = f + w[y];
  fill[b] = f;
  bin_of[x] = kNoBin;
}

// Bin b must hold no items. The last bin takes over number b, so an index kept for the last bin is
// stale afterwards.
void Groups::drop_empty(std::uint32_t b) {
  const std::uint32_t last = bins() - 1;
  if (b != last) {
    items[b].swap(items[last]);
    fill[b] = fill[last];
    for (Item y : items[b]) bin_of[y] = b;
  }
  items.pop_back();
  fill.pop_back();
}

double Groups::squares() const {
  double s = 0.0;
  for (double f : fill) s = s + f * f;
  return s;
}

Groups first_fit_decreasing(const double* w, std::uint32_t n, double cap) {
  std::vector<Item> order(n);
  std::iota(order.begin(), order.end(), Item{0});
  std::stable_sort(order.begin(), order.end(), [w](Item a, Item b) { return w[a] > w[b]; });
  Groups g(w, n, cap);
  for (Item x : order) {
    std::uint32_t b = 0;
    while (b < g.bins() && !g.fits(b, w[x])) ++b;
    // An item that fits nowhere gets a new bin without a further test, even if it is heavier than
    // cap.
    if (b == g.bins()) g.open_bin();
    g.put(x, b);
  }
  return g;
}

Groups groups_of(const Packing& p, const double* w, std::uint32_t n, double cap) {
  Groups g(w, n, cap);
  for (const auto& bin : p) {
    if (bin.empty()) continue;
    const std::uint32_t b = g.open_bin();
    for (Item x : bin) g.put(x, b);
  }
  return g;
}

namespace {

// Gain of the sum of squared fills when weight d > 0 moves from bin a to b.
inline double shift_gain(double fa, double fb, double d) { return 2.0 * d * (fb - fa + d); }

}  // namespace

bool descend_pass(Groups& g) {
  bool changed = false;
  const auto n = static_cast<Item>(g.bin_of.size());
  for (Item x = 0; x < n; ++x) {
    const std::uint32_t a = g.bin_of[x];
    if (a == kNoBin) continue;
    const double wx = g.w[x];
    // A move that empties a bin always pays; otherwise the fullest bin that
    // takes the item gains the most.
    std::uint32_t to = kNoBin;
    double best = 0.0;
    const bool alone = g.items[a].size() == 1;
    for (std::uint32_t b = 0; b < g.bins(); ++b) {
      if (b == a || !g.fits(b, wx)) continue;
      // With fills 7 and 6 and weight 3, the squares go from 49 + 36 = 85 to 16 + 81 = 97, and
      // shift_gain gives 2 * 3 * (6 - 7 + 3) = 12.
      const double gain = alone ? 1.0 + g.fill[b] : shift_gain(g.fill[a], g.fill[b], wx);
      if (gain > best) {
        best = gain;
        to = b;
      }
    }
    if (to == kNoBin || (!alone && wx == 0.0)) continue;
    g.take(x);
    g.put(x, to);
    // Dropping must follow the put: it renumbers the last bin, which may be the target.
    if (alone) g.drop_empty(a);
    changed = true;
  }
  // Exchanges: x in bin a for a lighter y in bin b, moving d = wx - wy.
  for (Item x = 0; x < n; ++x) {
    const std::uint32_t a = g.bin_of[x];
    if (a == kNoBin) continue;
    for (std::uint32_t b = 0; b < g.bins(); ++b) {
      if (b == a) continue;
      bool done = false;
      for (Item y : g.items[b]) {
        const double d = g.w[x] - g.w[y];
        // Only b grows, by d, so only b's capacity needs testing; bin a gets lighter.
        if (!(d > 0.0) || g.fill[b] + d > g.cap) continue;
        if (!(shift_gain(g.fill[a], g.fill[b], d) > 0.0)) continue;
        g.take(x);
        g.take(y);
        g.put(x, b);
        g.put(y, a);
        changed = done = true;
        // The exchange has altered the list being iterated and moved x out of a, so both loops
        // must stop here.
        break;
      }
      if (done) break;
    }
  }
  return changed;
}

bool descend(Groups& g) {
  return descend(g, [] { return true; });
}

State canonical_order(const Groups& g) {
  std::vector<std::uint32_t> by_fill(g.bins());
  std::iota(by_fill.begin(), by_fill.end(), 0u);
  // Stable sorting keeps bins of equal fill in their present order, which makes the result
  // repeatable.
  std::stable_sort(by_fill.begin(), by_fill.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return g.fill[a] > g.fill[b]; });
  State order;
  order.reserve(g.bin_of.size());
  for (std::uint32_t b : by_fill) {
    std::vector<Item> bin = g.items[b];
    std::stable_sort(bin.begin(), bin.end(), [&](Item x, Item y) { return g.w[x] > g.w[y]; });
    order.insert(order.end(), bin.begin(), bin.end());
  }
  return order;
}

}  // namespace vornik::bins
