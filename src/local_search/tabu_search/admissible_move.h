// Picks the move a tabu iteration takes: the best move (by the tabu scan's
// rule) whose resulting state is not tabu, hashing only the few candidates
// that rank ahead of it instead of every move of the neighbourhood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "local_search/tabu_search/tabu_list.h"
#include "problem/move.h"
#include "problem/problem.h"

namespace vornik {

struct AdmissibleMove {
  Move move;
  double delta = 0.0;
  std::uint64_t hash = 0;  // fingerprint of the state the move leads to
};

class AdmissibleMoveFinder {
 public:
  // Candidates are ranked in batches of this many; the tabu list can block
  // at most as many moves as it holds states, so size + 1 usually suffices.
  explicit AdmissibleMoveFinder(std::size_t batch_size);

  // `deltas` holds the delta of every move of `move_type` in enumeration
  // order (as Problem::delta_all writes them). Returns nothing when every
  // move is tabu or none can be selected.
  std::optional<AdmissibleMove> find(Problem& problem, const MoveType& move_type,
                                     const std::vector<double>& deltas, const TabuList& tabu,
                                     bool minimize);

  struct Candidate {
    double key;         // the delta, negated when maximising: smaller ranks ahead
    std::size_t order;  // position in enumeration order
    Move move;
    double delta;
  };

 private:
  std::size_t batch_size_;
  std::vector<Candidate> batch_;
};

}  // namespace vornik
