// Robust tabu search over swaps: every iteration makes the best swap that
// the assignment memory allows (see assignment_memory.h), uphill if need
// be, with tenures drawn at random from a range. On quadratic assignment
// problems the deltas of all swaps live in a table kept current in O(n^2) per
// iteration; on every other problem they are rated afresh through the
// problem each iteration.
#pragma once

#include <cstdint>
#include <optional>

#include "local_search/search_base.h"

namespace vornik {

// Unset fields take defaults that depend on the problem size n.
struct RobustTabuSettings {
  std::optional<std::uint32_t> tenure_min;  // default: 0.9 n (at least 1)
  std::optional<std::uint32_t> tenure_max;  // default: 1.1 n
  bool aspiration = true;
  // Iterations an assignment may stay unmade past its tenure before a swap
  // that makes it is forced; 0 never forces. Default: kHorizonPerCell n^2.
  std::optional<std::uint64_t> diversification;
};

inline constexpr std::uint64_t kHorizonPerCell = 5;

// The tenure range and horizon a run on n positions uses. A bound that is
// given wins over the default of the other.
struct ResolvedTabuSettings {
  std::uint32_t tenure_min;
  std::uint32_t tenure_max;
  bool aspiration;
  std::int64_t horizon;
};
ResolvedTabuSettings resolve(const RobustTabuSettings& settings, std::uint32_t n);

class RobustTabuSearch final : public SearchBase {
 public:
  // Rejects (Rejection) a tenure_min above tenure_max.
  RobustTabuSearch(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                   std::optional<std::uint64_t> seed, const RobustTabuSettings& settings);

 private:
  friend class serial::SearchCodec;

  RunLog run_locked(Problem& problem, bool log, RunControl& control) override;

  std::optional<std::uint64_t> seed_;
  RobustTabuSettings settings_;
};

}  // namespace vornik
