#include "local_search/robust_tabu_search/assignment_memory.h"

#include <utility>

namespace vornik {

AssignmentMemory::AssignmentMemory(std::uint32_t n)
    : n_(n),
      held_(std::size_t(n) * n),
      swapped_(std::size_t(n) * n),
      row_aspired_(n),
      row_free_(n) {
  restart(0);
}

void AssignmentMemory::restart(std::int64_t now) {
  const std::size_t m = n_;
  const double before = static_cast<double>(now) - 1.0;
  for (std::size_t r = 0; r < m; ++r)
    for (std::size_t s = 0; s < m; ++s) {
      held_[r * m + s] = before - static_cast<double>(r * m + s);
      swapped_[s * m + r] = held_[r * m + s];
    }
}

void AssignmentMemory::record_swap(std::uint32_t u, std::uint32_t v, std::int64_t now,
                                   std::int64_t tenure_u, std::int64_t tenure_v) {
  const std::size_t n = n_;
  // The values at u and v trade places: held_ follows by column, swapped_
  // by row.
  for (std::size_t r = 0; r < n; ++r) std::swap(held_[r * n + u], held_[r * n + v]);
  for (std::size_t s = 0; s < n; ++s) std::swap(swapped_[u * n + s], swapped_[v * n + s]);
  // The value that left u now sits at v, and the one that left v at u.
  held_[u * n + v] = swapped_[v * n + u] = static_cast<double>(now + tenure_u);
  held_[v * n + u] = swapped_[u * n + v] = static_cast<double>(now + tenure_v);
}

}  // namespace vornik
