// The problem interface: what every search needs from a problem. The first
// twelve operations are the contract; the scans after them rate a whole
// neighbourhood in one call so that searches pay no virtual call per move;
// the state accessors at the end serve callers outside the searches.
#pragma once

#include <cstdint>
#include <vector>

#include "problem/evaluation.h"
#include "problem/move.h"

namespace vornik {

// How a scan picks its move among the rated ones (delta d, best so far b).
enum class ScanRule : std::uint8_t {
  LastMinOrEqual,  // d <= b or d is NaN: ties go to the last move
  LastMaxOrEqual,  // d >= b or d is NaN: ties go to the last move
  FirstStrictMin,  // d < b: ties stay with the first move, NaN never wins
  LastNotLess,     // !(d < b): as LastMaxOrEqual, but once b is NaN every later move wins
};

// Called between the rows of a scan (the moves that share their first
// position), so that a caller hears a stop request even in a neighbourhood
// that takes long to rate. It may throw; the state is then as before the scan.
class RowHook {
 public:
  RowHook() = default;
  template <class F>
  explicit RowHook(F& f) : call_([](void* c) { (*static_cast<F*>(c))(); }), context_(&f) {}
  void operator()() const {
    if (call_ != nullptr) call_(context_);
  }

 private:
  void (*call_)(void*) = nullptr;
  void* context_ = nullptr;
};

struct ScanResult {
  Move move{0, 0};
  double delta = 0.0;
  bool found = false;  // false when the neighbourhood holds no move
};

class Problem {
 public:
  virtual ~Problem() = default;

  virtual Move get_mov() = 0;
  virtual std::vector<Move> get_all_mov() const = 0;
  virtual void do_mov(Move m, const MoveType* move_type = nullptr) = 0;
  virtual double delta_eval(Move m, const MoveType* move_type = nullptr) = 0;
  virtual double eval() const = 0;
  virtual void reset() = 0;
  virtual void set_best() = 0;
  virtual std::uint64_t hash() const = 0;
  virtual const MoveType& get_move_type() const = 0;
  virtual void set_move_type(MoveType m) = 0;
  virtual void set_eval_type(Evaluation e) = 0;
  virtual void set_seed(std::uint64_t seed) = 0;

  // Rates every move of `move_type` (the problem's own when null) in
  // enumeration order, starting from best delta `initial`, and returns the
  // move that `rule` selects. Fails like get_all_mov for a MultiNeighbor.
  virtual ScanResult scan(ScanRule rule, double initial, const MoveType* move_type = nullptr,
                          RowHook between_rows = {}) = 0;
  // Writes the delta of every move of the problem's own move type, in
  // enumeration order, into `out` (resized to the move count).
  virtual void delta_all(std::vector<double>& out, RowHook between_rows = {}) = 0;
  // The fingerprint of the state that `m` would lead to; the state is left
  // as it was.
  virtual std::uint64_t hash_after(Move m) = 0;
  virtual std::uint32_t size() const = 0;

  // The permutation itself, for handing a result out or a start in.
  virtual const State& state() const = 0;
  // The state recorded by the last set_best, reset or set_state.
  virtual const State& best_state() const = 0;
  // Refuses (Rejection) anything but a permutation of 0..size()-1 and then
  // changes nothing; otherwise both the state and the best state become it.
  virtual void set_state(State state) = 0;
};

}  // namespace vornik
