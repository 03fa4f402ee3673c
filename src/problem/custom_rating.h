// Rating moves under a custom objective that offers no delta of its own: the
// move is applied to a copy of the state and rated as value(after) minus the
// value of the state, which is kept while the state stays the same, so a
// rated move costs one value call. The copies are kept between calls: no
// allocation per move. The state itself is never touched, so a callback that
// fails leaves it as it was.
#pragma once

#include "problem/custom_objective.h"
#include "problem/move.h"

namespace vornik {

class CustomRating {
 public:
  double rate(const CustomObjective& f, const MoveType& t, Move m, const State& state);

 private:
  // The value of `known_` (when known_valid_), and of `after_`, the state the
  // last rated move led to (when after_valid_): the state a search applies
  // that move to becomes known without another call.
  State known_, after_, trial_;
  double known_value_ = 0.0, after_value_ = 0.0;
  bool known_valid_ = false, after_valid_ = false;
};

}  // namespace vornik
