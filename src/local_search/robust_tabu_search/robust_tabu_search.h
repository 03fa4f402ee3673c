// Robust tabu search over swaps: every iteration makes the best swap that
// the assignment memory allows (see assignment_memory.h), uphill if need
// be, with tenures drawn at random from a range. On quadratic assignment
// problems the deltas of all swaps live in a table kept current in O(n^2) per
// iteration; on every other problem they are rated afresh through the
// problem each iteration.
#pragma once

#include <cstdint>
#include <optional>

#include "common/handle.h"
#include "local_search/local_search.h"
#include "termination/termination_function.h"

namespace vornik {

namespace serial {
class SearchCodec;
}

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

class RobustTabuSearch final : public LocalSearch {
 public:
  // Rejects (Rejection) a tenure_min above tenure_max.
  RobustTabuSearch(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                   std::optional<std::uint64_t> seed, const RobustTabuSettings& settings);

  void reset() override;
  RunLog run(bool log, RunControl& control) override;
  void set_problem(const ProblemHandle& problem) override;
  void set_termination(const TerminationFunction& termination) override;

 private:
  friend class serial::SearchCodec;

  TerminationFunction termination_;
  ProblemHandle problem_;
  std::optional<std::uint64_t> seed_;
  RobustTabuSettings settings_;
  bool minimize_;
};

}  // namespace vornik
