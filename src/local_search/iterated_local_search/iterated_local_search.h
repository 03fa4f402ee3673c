// Iterated local search: descend to a local optimum, kick the state, descend
// again, keep the result when it is no worse, else return to the state before
// the kick; repeated until the termination function stops it.
//
// A symmetric tsp problem being minimised runs on a tour with candidate
// lists (2-opt, Or-opt, segment-exchange kicks); every other problem descends
// by the best move of its own move type and kicks with random moves of it.
#pragma once

#include <cstdint>
#include <optional>

#include "local_search/search_base.h"
#include "problem/rng.h"

namespace vornik {

class ArrayProblem;

struct IteratedLocalSearchOptions {
  // Candidate cities per city on a tour.
  std::uint32_t neighbors = 10;
  // Longest segment a tour kick moves.
  std::uint32_t kick_span = 30;
  // Random moves per kick on other problems.
  std::uint32_t kick_moves = 3;
};

class IteratedLocalSearch final : public SearchBase {
 public:
  // Without a seed the generator starts from operating-system entropy.
  IteratedLocalSearch(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                      std::optional<std::uint64_t> seed, IteratedLocalSearchOptions options = {});

 private:
  friend class serial::SearchCodec;

  RunLog run_locked(Problem& problem, bool log, RunControl& control) override;
  template <class Dist>
  RunLog run_tour(ArrayProblem& problem, Dist dist, bool log, RunControl& control);
  RunLog run_moves(Problem& problem, bool log, RunControl& control);

  IteratedLocalSearchOptions options_;
  // Advances across runs, so a second run continues the random sequence.
  Xoshiro128pp random_;
};

}  // namespace vornik
