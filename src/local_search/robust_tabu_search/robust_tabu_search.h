// Robust tabu search over swaps: every iteration makes the best swap that
// the assignment memory allows (see assignment_memory.h), uphill if need
// be, with tenures drawn at random from a range. On quadratic assignment
// problems the deltas of all swaps live in a table kept current in O(n^2) per
// iteration; on every other problem they are rated afresh through the
// problem each iteration.
//
// By default the run is a sequence of phases: a phase whose best has not
// improved for `stagnation` iterations, or that keeps coming back to its best
// cost, is stuck (phase_watch.h), and the next one starts
// from the best assignment found, perturbed by k disjoint swaps (random and
// directed in turn, see swap_perturbation.h) with a fresh memory. k starts
// small, grows while the phases keep failing to improve the best (and begins
// again past its largest value) and falls
// back after one that does. The run ends on its best assignment.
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
  // Phases with perturbations when stuck; false runs the plain search.
  bool perturb = true;
  // Iterations without a better assignment in a phase after which it is
  // stuck (at least 1; the first phase gets kFirstPhasePatienceFactor times
  // as many). Default: kStagnationPerPosition n.
  std::optional<std::uint64_t> stagnation;
};

inline constexpr std::uint64_t kHorizonPerCell = 5;
inline constexpr std::uint64_t kStagnationPerPosition = 50;

// The tenure range and horizon a run on n positions uses. A bound that is
// given wins over the default of the other.
struct ResolvedTabuSettings {
  std::uint32_t tenure_min;
  std::uint32_t tenure_max;
  bool aspiration;
  std::int64_t horizon;
  bool perturb;
  std::int64_t stagnation;
  // Swaps of a perturbation: from strength_min, up by strength_step after
  // each phase that found no better assignment, at most strength_max, then
  // from strength_min again (next_strength).
  std::uint32_t strength_min;
  std::uint32_t strength_step;
  std::uint32_t strength_max;
};
ResolvedTabuSettings resolve(const RobustTabuSettings& settings, std::uint32_t n);

// The strength of the perturbation after a phase that ended at `strength`:
// strength_min after one that improved the best or was already at
// strength_max, otherwise up by strength_step (at most strength_max).
std::uint32_t next_strength(const ResolvedTabuSettings& r, std::uint32_t strength, bool improved);

class RobustTabuSearch final : public SearchBase {
 public:
  // Rejects (Rejection) a tenure_min above tenure_max and a stagnation of 0.
  RobustTabuSearch(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                   std::optional<std::uint64_t> seed, const RobustTabuSettings& settings);

 private:
  friend class serial::SearchCodec;

  RunLog run_locked(Problem& problem, bool log, RunControl& control) override;

  std::optional<std::uint64_t> seed_;
  RobustTabuSettings settings_;
};

}  // namespace vornik
