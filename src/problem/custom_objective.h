// A user's own objective: the value of a state and, optionally, the change a
// move makes, as plain C entry points with a context pointer each. A native
// callback is called straight through them; an embedding layer that wraps
// something else (a Python function) points them at trampolines of its own
// and keeps what they need alive in a subclass, which every copy of the
// evaluation shares.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "problem/move.h"

namespace vornik {

// The move kinds as a custom delta sees them (numbers fixed: users write
// them into their callbacks).
enum class CustomMoveCode : std::uint32_t { Swap = 0, Reverse = 1, SwapTsp = 2, OrOpt = 3 };

inline std::uint32_t custom_move_code(MoveKind kind) {
  switch (kind) {
    case MoveKind::Reverse:
      return static_cast<std::uint32_t>(CustomMoveCode::Reverse);
    case MoveKind::Tsp:
      return static_cast<std::uint32_t>(CustomMoveCode::SwapTsp);
    case MoveKind::OrOpt:
      return static_cast<std::uint32_t>(CustomMoveCode::OrOpt);
    case MoveKind::Swap:
    case MoveKind::MultiNeighbor:
      break;
  }
  return static_cast<std::uint32_t>(CustomMoveCode::Swap);
}

class CustomObjective {
 public:
  using ValueFn = double (*)(const std::uint32_t* state, std::uint32_t n, void* context);
  using DeltaFn = double (*)(const std::uint32_t* state, std::uint32_t n, std::uint32_t kind,
                             std::uint32_t i, std::uint32_t j, void* context);

  CustomObjective(ValueFn value, void* value_context, DeltaFn delta, void* delta_context)
      : value_(value),
        value_context_(value_context),
        delta_(delta),
        delta_context_(delta_context) {}
  virtual ~CustomObjective() = default;
  CustomObjective(const CustomObjective&) = delete;
  CustomObjective& operator=(const CustomObjective&) = delete;

  double value(const std::uint32_t* state, std::uint32_t n) const {
    return value_(state, n, value_context_);
  }
  bool has_delta() const { return delta_ != nullptr; }
  // Requires has_delta(); `j` carries an or-opt move's form bits.
  double delta(const std::uint32_t* state, std::uint32_t n, MoveKind kind, Move m) const {
    return delta_(state, n, custom_move_code(kind), m.i, m.j, delta_context_);
  }

  // The objective in a form that can be saved, to be given back to the
  // loader installed below. Throws when it cannot be saved.
  virtual std::string saved_form() const = 0;

 private:
  ValueFn value_;
  void* value_context_;
  DeltaFn delta_;
  void* delta_context_;
};

// Rebuilds an objective from its saved form; installed by the embedding
// layer, which alone knows what the form means.
using CustomObjectiveLoader = std::shared_ptr<const CustomObjective> (*)(std::string_view saved);
void install_custom_objective_loader(CustomObjectiveLoader loader);
// A Rejection when no loader is installed.
std::shared_ptr<const CustomObjective> load_custom_objective(std::string_view saved);

}  // namespace vornik
