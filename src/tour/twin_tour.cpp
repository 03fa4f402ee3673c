/*
 * Prepares what a search needs to treat an asymmetric table as a symmetric tour over twins, and
 * converts orders both ways. The twin edge's length is derived from the table first, since the
 * candidate lists measure edges with it. Lists come straight from sorted crossing edges or, for
 * the alpha rule, from 1-trees over a graph of those edges. The overloads taking an evaluation
 * keep their results in its shared CandidateCache, which is written only after a build has
 * finished, so an interrupted build leaves the earlier entries in place.
 */
#include "tour/twin_tour.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/all_finite.h"
#include "common/interruption.h"
#include "problem/evaluation.h"
#include "tour/candidate_cache.h"
#include "tour/candidate_graph.h"
#include "tour/one_tree.h"

namespace vornik::tour {
namespace {

// Steps that raise the 1-tree bound before alpha is read, and the nearest
// crossing edges per twin the 1-trees may use (as for symmetric tables).
constexpr std::uint32_t kAlphaSteps = 50;
constexpr std::uint32_t kAlphaSuperset = 12;

// Each twin's twin, then its k shortest crossing edges (NaN last, ties to the
// smaller city).
std::vector<City> nearest_twin_lists(const TwinDistance& dist, std::uint32_t n, std::uint32_t k) {
  const std::uint32_t stride = k + 1;
  std::vector<City> lists(std::size_t{2} * n * stride);
  std::vector<std::pair<double, City>> row(n - 1);
  // NaN needs its own branch: compared with plain < it would equal everything and break the strict
  // ordering that partial_sort relies on.
  auto nearer = [](const auto& a, const auto& b) {
    const bool a_nan = a.first != a.first, b_nan = b.first != b.first;
    if (a_nan != b_nan) return b_nan;
    if (!a_nan && a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  };
  for (City c = 0; c < 2 * n; ++c) {
    interruption_point();
    // The city's own column is skipped because that pair is the twin edge, already placed first.
    // This leaves n - 1 crossing edges, so k must not exceed n - 1.
    const City own = c < n ? c : c - n;
    const City other_side = c < n ? n : 0;
    std::size_t m = 0;
    for (City x = 0; x < n; ++x)
      if (x != own) row[m++] = {dist(c, other_side + x), other_side + x};
    std::partial_sort(row.begin(), row.begin() + k, row.end(), nearer);
    City* out = lists.data() + std::size_t{c} * stride;
    out[0] = c < n ? c + n : c - n;
    for (std::uint32_t r = 0; r < k; ++r) out[r + 1] = row[r].second;
  }
  return lists;
}

}  // namespace

double twin_edge_length(const double* d, std::uint32_t n) {
  double lo = 0.0, hi = 0.0;
  bool any = false;
  for (std::uint32_t a = 0; a < n; ++a) {
    interruption_point();
    for (std::uint32_t b = 0; b < n; ++b) {
      const double x = d[std::size_t{a} * n + b];
      if (a == b || !std::isfinite(x)) continue;
      lo = any ? std::min(lo, x) : x;
      hi = any ? std::max(hi, x) : x;
      any = true;
    }
  }
  // With finite entries from 3 to 10 this gives 3 - 7 - 1 = -5. The final 1 keeps it strictly
  // below the shortest edge when all entries are equal; with no finite entry it is -1.
  return lo - (hi - lo) - 1.0;
}

std::vector<City> twin_order(const std::vector<City>& order) {
  const City n = static_cast<City>(order.size());
  std::vector<City> twins;
  twins.reserve(std::size_t{2} * n);
  for (City c : order) {
    twins.push_back(c);
    twins.push_back(c + n);
  }
  return twins;
}

std::vector<City> asymmetric_order(const std::vector<City>& twins, City first) {
  const std::size_t m = twins.size();
  const City n = static_cast<City>(m / 2);
  const std::size_t at =
      static_cast<std::size_t>(std::find(twins.begin(), twins.end(), first) - twins.begin());
  // `first` must be a city below n that occurs in `twins`. For n = 3 and twins 4 1 3 0 5 2, city 0
  // is followed by 5, not its twin 3, so the tour is read backwards and gives 0, 1, 2.
  const bool forward = twins[(at + 1) % m] == first + n;
  std::vector<City> order;
  order.reserve(n);
  for (std::size_t i = 0; i < m; ++i) {
    // Adding m before subtracting i keeps the unsigned index from wrapping below zero.
    const City c = twins[forward ? (at + i) % m : (at + m - i) % m];
    if (c < n) order.push_back(c);
  }
  return order;
}

std::shared_ptr<const NeighborLists> twin_candidate_lists(const double* d, std::uint32_t n,
                                                          double twin, CandidateRule rule,
                                                          std::uint32_t k) {
  const TwinDistance dist{d, n, twin};
  k = std::min(k, n - 1);
  auto lists = std::make_shared<NeighborLists>();
  lists->k = k + 1;
  // The twin edge can outweigh the whole table: entries from 0 to 10 give -11, so the bound must
  // start from its magnitude.
  double bound = std::fabs(twin);
  for (std::size_t row = 0; row < n; ++row) {
    interruption_point();
    for (std::size_t e = row * n; e < (row + 1) * n; ++e)
      if (std::isfinite(d[e])) bound = std::max(bound, std::fabs(d[e]));
  }
  lists->distance_bound = bound;
  if (rule != CandidateRule::Alpha || n < 8) {
    lists->cities = nearest_twin_lists(dist, n, k);
    return lists;
  }
  // At least k edges per twin go in, so a k above the superset size is not cut short.
  const std::uint32_t wide = std::min(n - 1, std::max(k, kAlphaSuperset));
  const std::vector<City> nearest = nearest_twin_lists(dist, n, wide);
  const CandidateGraph g =
      candidate_graph(2 * n, nearest.data(), wide + 1, wide + 1,
                      [&](std::uint32_t a, std::uint32_t b) { return dist(a, b); });
  // An infinite or NaN table entry can reach the graph's costs, and the 1-trees need finite sums,
  // so such tables get the nearest lists.
  if (!all_finite(g.cost)) {
    lists->cities = nearest_twin_lists(dist, n, k);
    return lists;
  }
  const std::vector<std::uint32_t> ranked =
      alpha_lists(g, subgradient_penalties(g, kAlphaSteps), k + 1);
  // The twin comes first whatever its alpha, the others keep their rank.
  lists->by_distance = false;
  lists->cities.resize(std::size_t{2} * n * (k + 1));
  for (City c = 0; c < 2 * n; ++c) {
    interruption_point_at(c);
    const City mate = c < n ? c + n : c - n;
    City* out = lists->cities.data() + std::size_t{c} * (k + 1);
    const std::uint32_t* in = ranked.data() + std::size_t{c} * (k + 1);
    std::uint32_t m = 0;
    out[m++] = mate;
    // The ranked row may or may not contain the twin. If it does not, its last entry is dropped,
    // since the twin already takes one of the k + 1 places.
    for (std::uint32_t r = 0; r <= k && m <= k; ++r)
      if (in[r] != mate && std::find(out, out + m, in[r]) == out + m) out[m++] = in[r];
    // A twin with fewer distinct candidates repeats its last.
    while (m <= k) {
      out[m] = out[m - 1];
      ++m;
    }
  }
  return lists;
}

TwinLists twin_candidate_lists(const Evaluation& e, CandidateRule rule, std::uint32_t k) {
  const std::uint32_t n = e.size();
  const double* d = e.distance_table().distance;
  return e.derived_cache().with<CandidateCache>([&](CandidateCache& cache) {
    // Comparing the clamped size lets any k from n - 1 upwards share one entry: for n = 10, both 9
    // and 20 give 10.
    const std::uint32_t entries = std::min(k, n - 1) + 1;
    if (!cache.twin_lists || cache.twin_rule != rule || cache.twin_lists->k != entries) {
      // The twin length depends on the table alone, so a change of rule or k reuses it and
      // rebuilds just the lists.
      const double twin = cache.twin_lists ? cache.twin_edge : twin_edge_length(d, n);
      std::shared_ptr<const NeighborLists> lists = twin_candidate_lists(d, n, twin, rule, k);
      // Stored together once both are whole.
      cache.twin_edge = twin;
      cache.twin_lists = std::move(lists);
      cache.twin_rule = rule;
    }
    return TwinLists{cache.twin_edge, cache.twin_lists};
  });
}

bool twin_searchable(const Evaluation& e) {
  const std::size_t n = e.size();
  const double* d = e.distance_table().distance;
  return e.derived_cache().with<CandidateCache>([&](CandidateCache& cache) {
    if (!cache.twin_searchable) {
      bool finite = true;
      for (std::size_t a = 0; a < n && finite; ++a) {
        interruption_point();
        for (std::size_t b = 0; b < n; ++b)
          if (a != b && !std::isfinite(d[a * n + b])) finite = false;
      }
      // Set only after the scan ends, so a scan stopped by an interruption is started afresh next
      // time.
      cache.twin_searchable = finite;
    }
    return *cache.twin_searchable;
  });
}

}  // namespace vornik::tour
