/*
 * Rates a move as a difference of two values, looking for the current state's value in two cached
 * states first.
 */
#include "problem/custom_rating.h"

#include <utility>

namespace vornik {

double CustomRating::rate(const CustomObjective& f, const MoveType& t, Move m, const State& state) {
  const auto n = static_cast<std::uint32_t>(state.size());
  trial_ = state;
  t.do_move(trial_, m);  // refuses a move that does not fit, before any call
  if (!(known_valid_ && known_ == state)) {
    // Once a move rated 7 - 10 = -3 is applied, its 7 becomes the known value here.
    if (after_valid_ && after_ == state) {
      std::swap(known_, after_);
      known_value_ = after_value_;
      after_valid_ = false;
    } else {
      // Stays false if the call or copy throws, so a new value never pairs with an old state.
      known_valid_ = false;
      known_value_ = f.value(state.data(), n);
      known_ = state;
    }
    known_valid_ = true;
  }
  after_valid_ = false;
  const double after = f.value(trial_.data(), n);
  std::swap(after_, trial_);
  after_value_ = after;
  after_valid_ = true;
  return after - known_value_;
}

}  // namespace vornik
