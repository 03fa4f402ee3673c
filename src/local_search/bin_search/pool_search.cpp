/*
 * Looks for a packing with fewer bins by moving items between the bins and a pool. The constructor
 * fills the pool; each step then fits pooled items into the remaining bins, tests whether the rest
 * packs into the spare ones, and otherwise makes one exchange, whose outcome only the next step
 * tests. Once a step has returned true the pool is empty, and further steps change no bin.
 */
#include "local_search/bin_search/pool_search.h"

#include <algorithm>

namespace vornik::bins {

PoolSearch::PoolSearch(Groups g, Xoshiro128pp& random, std::uint32_t remove)
    : g_(std::move(g)),
      random_(random),
      tabu_bin_(g_.bin_of.size(), kNoBin),
      tabu_until_(g_.bin_of.size(), 0) {
  // With nothing to remove the pool starts empty and the first step returns true. The limit
  // kMaxRemove also keeps spare_ below the size of fills in pool_packs.
  remove = std::min({remove, g_.bins(), kMaxRemove});
  spare_ = remove == 0 ? 0 : remove - 1;
  for (std::uint32_t r = 0; r < remove; ++r) {
    // Bin 0 first ties with itself, setting ties to 1; the k-th equally filled bin then replaces
    // the choice with probability 1/k, so the draw is uniform.
    std::uint32_t least = 0, ties = 0;
    for (std::uint32_t b = 0; b < g_.bins(); ++b) {
      if (g_.fill[b] < g_.fill[least]) {
        least = b;
        ties = 1;
      } else if (g_.fill[b] == g_.fill[least] && random_.below(++ties) == 0) {
        least = b;
      }
    }
    // A copy, since to_pool takes the items out of this very list.
    const std::vector<Item> items = g_.items[least];
    for (Item x : items) to_pool(x);
    g_.drop_empty(least);
  }
}

// The pool into the spare bins, first-fit decreasing: the pool is sorted
// heaviest first by place_what_fits.
bool PoolSearch::pool_packs() {
  if (pool_.empty()) return true;
  if (spare_ == 0) return false;
  // A trial on plain sums, so that a failure leaves bins and pool untouched: with capacity 10 and
  // one spare bin, 6 and 4 pack, 6 and 5 do not. The second loop repeats the same choices on real
  // bins.
  double fills[kMaxRemove] = {};
  for (Item x : pool_) {
    std::uint32_t b = 0;
    while (b < spare_ && fills[b] + g_.w[x] > g_.cap) ++b;
    if (b == spare_) return false;
    fills[b] = fills[b] + g_.w[x];
  }
  const std::vector<Item> items = pool_;
  pool_.clear();
  std::vector<std::uint32_t> opened;
  for (Item x : items) {
    std::uint32_t k = 0;
    while (k < opened.size() && !g_.fits(opened[k], g_.w[x])) ++k;
    if (k == opened.size()) opened.push_back(g_.open_bin());
    g_.put(x, opened[k]);
  }
  return true;
}

void PoolSearch::to_pool(Item x) {
  g_.take(x);
  pool_.push_back(x);
}

double PoolSearch::pool_weight() const {
  double s = 0.0;
  for (Item x : pool_) s = s + g_.w[x];
  return s;
}

// Heaviest first, each into the bin it leaves the least room in.
void PoolSearch::place_what_fits() {
  std::sort(pool_.begin(), pool_.end(), [&](Item a, Item b) { return g_.w[a] > g_.w[b]; });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < pool_.size(); ++k) {
    const Item x = pool_[k];
    std::uint32_t to = kNoBin;
    for (std::uint32_t b = 0; b < g_.bins(); ++b)
      if (g_.fits(b, g_.w[x]) && (to == kNoBin || g_.fill[b] > g_.fill[to])) to = b;
    if (to == kNoBin) {
      // kept never passes k, so only entries already read are overwritten, and the rest stay
      // heaviest first.
      pool_[kept++] = x;
    } else {
      g_.put(x, to);
    }
  }
  pool_.resize(kept);
}

bool PoolSearch::step() {
  ++step_;
  place_what_fits();
  if (pool_packs()) return true;
  // Up to two pooled items, as index pairs (k, k: one item).
  const std::size_t p = pool_.size();
  struct Choice {
    std::uint32_t bin;
    Item out[2];
    std::uint32_t outs;
    std::size_t in0, in1;
  };
  Choice best{};
  bool found = false;
  double best_score = 0.0, best_second = 0.0;
  std::uint32_t ties = 0;
  // Bars an item only from the bin it last left in an exchange; place_what_fits ignores this.
  auto tabu = [&](Item x, std::uint32_t b) { return tabu_bin_[x] == b && tabu_until_[x] > step_; };
  auto consider = [&](std::uint32_t b, const Item* out, std::uint32_t outs, double out_w,
                      double out_sq) {
    // Capacity 10, fill 9 and 3 out leave room for 4. Then 4 in, or 2 and 2, both score 1, and the
    // squares prefer the single 4 (7 against -1).
    const double room = g_.cap - g_.fill[b] + out_w;
    for (std::size_t i = 0; i < p; ++i) {
      const Item u = pool_[i];
      if (tabu(u, b)) continue;
      for (std::size_t j = i; j < p; ++j) {
        const Item v = pool_[j];
        if (j != i && tabu(v, b)) continue;
        const double in_w = j == i ? g_.w[u] : g_.w[u] + g_.w[v];
        if (in_w > room) continue;
        const double score = in_w - out_w;
        // Among moves of as much weight, heavy items into the bins: light
        // ones are easier to place later.
        const double in_sq = j == i ? g_.w[u] * g_.w[u] : g_.w[u] * g_.w[u] + g_.w[v] * g_.w[v];
        const double second = in_sq - out_sq;
        // The same weights in as out change nothing but the names.
        if (score == 0.0 && second == 0.0 && (outs == 1) == (j == i)) continue;
        // A negative score can win too, when nothing better is allowed, so the search can leave a
        // local optimum.
        if (!found || score > best_score || (score == best_score && second > best_second)) {
          ties = 1;
        } else if (score == best_score && second == best_second) {
          if (random_.below(++ties) != 0) continue;
        } else {
          continue;
        }
        found = true;
        best_score = score;
        best_second = second;
        best = Choice{b, {out[0], outs > 1 ? out[1] : out[0]}, outs, i, j};
      }
    }
  };
  for (std::uint32_t b = 0; b < g_.bins(); ++b) {
    const auto& list = g_.items[b];
    for (std::size_t s = 0; s < list.size(); ++s) {
      const Item one[1] = {list[s]};
      const double ws = g_.w[list[s]];
      consider(b, one, 1, ws, ws * ws);
      for (std::size_t t = s + 1; t < list.size(); ++t) {
        const Item two[2] = {list[s], list[t]};
        const double wt = g_.w[list[t]];
        consider(b, two, 2, ws + wt, ws * ws + wt * wt);
      }
    }
  }
  if (!found) return false;
  const Item u = pool_[best.in0], v = pool_[best.in1];
  const bool pair = best.in0 != best.in1;
  // The pooled items leave the pool (the later index first), the bin's go in.
  pool_.erase(pool_.begin() + static_cast<std::ptrdiff_t>(std::max(best.in0, best.in1)));
  if (pair) pool_.erase(pool_.begin() + static_cast<std::ptrdiff_t>(std::min(best.in0, best.in1)));
  // With 5 items left in the pool the tenure is 1 to 8; a tenure of 1 bars nothing, as the next
  // step already reaches tabu_until_.
  const std::uint64_t tenure = 1 + random_.below(static_cast<std::uint32_t>(3 + pool_.size()));
  for (std::uint32_t k = 0; k < best.outs; ++k) {
    to_pool(best.out[k]);
    tabu_bin_[best.out[k]] = best.bin;
    tabu_until_[best.out[k]] = step_ + tenure;
  }
  g_.put(u, best.bin);
  if (pair) g_.put(v, best.bin);
  return false;
}

}  // namespace vornik::bins
