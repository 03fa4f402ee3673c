// Iterated greedy: take a few random elements out of the permutation, put
// each back where it does best, improve by moving single elements, and keep
// the result like annealing at a fixed temperature; repeated until the
// termination function stops it.
//
// It works on every problem through one-element or-opt moves, whatever the
// problem's own move type: an element taken out goes to the end of the
// state, after the elements still in place, so every state rated is a whole
// permutation and every delta is the problem's exact one (a kind with cheap
// or-opt deltas, such as a tour table, rates them cheaply).
#pragma once

#include <cstdint>
#include <optional>

#include "local_search/search_base.h"
#include "problem/rng.h"

namespace vornik {

struct IteratedGreedyOptions {
  // Elements taken out and put back per iteration (at most n - 1 are).
  std::uint32_t destruction = 4;
  // A result worse by w than the state before the iteration is kept with
  // probability e^(-w / temperature); zero keeps only results no worse.
  double temperature = 0.0;
  // Whether every reconstruction is followed by a descent that moves single
  // elements to their best place until none improves.
  bool local_search = true;
};

// Refuses (Rejection, naming the option and its value) a destruction of 0
// and a temperature that is negative or not a number.
void check_options(const IteratedGreedyOptions& options);

class IteratedGreedy final : public SearchBase {
 public:
  // Without a seed the generator starts from operating-system entropy.
  IteratedGreedy(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                 std::optional<std::uint64_t> seed, IteratedGreedyOptions options = {});

 private:
  friend class serial::SearchCodec;

  RunLog run_locked(Problem& problem, bool log, RunControl& control) override;

  IteratedGreedyOptions options_;
  // Advances across runs, so a second run continues the random sequence.
  Xoshiro128pp random_;
};

}  // namespace vornik
