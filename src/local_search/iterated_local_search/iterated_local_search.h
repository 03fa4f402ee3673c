// Iterated local search: descend to a local optimum, kick the state, descend
// again, keep the result when it is no worse, else return to the state before
// the kick; repeated until the termination function stops it.
//
// A symmetric tsp problem being minimised runs on a tour with candidate
// lists (2-opt, Or-opt, 3-opt, segment-exchange kicks) and also keeps a
// result slightly worse than the tour before the kick, ending on the best
// tour seen; every other problem descends by the best move of its own move
// type and kicks with random moves of it.
#pragma once

#include <cstdint>
#include <optional>

#include "common/handle.h"
#include "local_search/local_search.h"
#include "problem/rng.h"
#include "termination/termination_function.h"

namespace vornik {

class ArrayProblem;
namespace serial {
class SearchCodec;
}

struct IteratedLocalSearchOptions {
  // Candidate cities per city on a tour.
  std::uint32_t neighbors = 10;
  // Longest segment a tour kick moves. Long segments make kicks that the
  // descent cannot simply take back, which pays more than cheap small ones.
  std::uint32_t kick_span = 100;
  // How much longer than the tour before the kick a tour after the kick and
  // descent may be and still be kept, as a fraction of the best tour's mean
  // edge. Taking only shorter-or-equal tours leaves the search circling one
  // deep local optimum; a small step up lets it walk out.
  double worse_margin = 0.3;
  // Random moves per kick on other problems.
  std::uint32_t kick_moves = 3;
};

class IteratedLocalSearch final : public LocalSearch {
 public:
  // Without a seed the generator starts from operating-system entropy.
  IteratedLocalSearch(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                      std::optional<std::uint64_t> seed, IteratedLocalSearchOptions options = {});

  void reset() override;
  RunLog run(bool log, RunControl& control) override;
  void set_problem(const ProblemHandle& problem) override;
  void set_termination(const TerminationFunction& termination) override;

 private:
  friend class serial::SearchCodec;

  template <class Dist>
  RunLog run_tour(ArrayProblem& problem, Dist dist, bool log, RunControl& control);
  RunLog run_moves(Problem& problem, bool log, RunControl& control);

  TerminationFunction termination_;
  ProblemHandle problem_;
  bool minimize_;
  IteratedLocalSearchOptions options_;
  // Advances across runs, so a second run continues the random sequence.
  Xoshiro128pp random_;
};

}  // namespace vornik
