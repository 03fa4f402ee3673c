#include "problem/neighbor_lists.h"

#include <algorithm>
#include <utility>

#include "common/failure.h"
#include "problem/evaluation.h"

namespace vornik {
namespace {

// Every other city ranked by its distance from each city: O(n^2 log k).
std::shared_ptr<const NeighborLists> from_matrix(const Evaluation& e, std::uint32_t k) {
  const std::uint32_t n = e.size();
  const double* d = e.flat_distance_.data();
  auto lists = std::make_shared<NeighborLists>();
  lists->k = k;
  lists->cities.resize(std::size_t{n} * k);
  std::vector<std::pair<double, std::uint32_t>> row(n > 0 ? n - 1 : 0);
  for (std::uint32_t c = 0; c < n; ++c) {
    const double* dc = d + std::size_t{c} * n;
    std::size_t m = 0;
    for (std::uint32_t x = 0; x < n; ++x)
      if (x != c) row[m++] = {dc[x], x};
    // NaN distances rank last, so they never crowd out real neighbours.
    auto nearer = [](const auto& a, const auto& b) {
      const bool a_nan = a.first != a.first, b_nan = b.first != b.first;
      if (a_nan != b_nan) return b_nan;
      if (!a_nan && a.first != b.first) return a.first < b.first;
      return a.second < b.second;
    };
    std::partial_sort(row.begin(), row.begin() + k, row.end(), nearer);
    for (std::uint32_t r = 0; r < k; ++r) lists->cities[std::size_t{c} * k + r] = row[r].second;
  }
  return lists;
}

}  // namespace

std::shared_ptr<const NeighborLists> neighbor_lists(const Evaluation& e, std::uint32_t k) {
  if (e.kind() != EvalKind::Tsp || !e.flat_)
    throw InternalFailure("neighbour lists need a complete tsp distance table");
  const std::uint32_t n = e.size();
  k = std::min(k, n > 0 ? n - 1 : 0);
  NeighborCache& cache = *e.neighbor_cache_;
  const std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.lists && cache.lists->k >= k) return cache.lists;
  cache.lists = from_matrix(e, k);
  return cache.lists;
}

}  // namespace vornik
