/*
 * Writes a problem as an implementation byte, its evaluation, its move type and its two states,
 * and reads them back in that same order. The evaluation comes first because its size is what the
 * move type and both states are checked against before a problem is built.
 */
#include "serial/problem_codec.h"

#include <string>

#include "common/failure.h"
#include "problem/array_problem.h"
#include "problem/permutation.h"
#include "serial/evaluation_codec.h"
#include "serial/move_type_codec.h"

namespace vornik::serial {
namespace {

// Stored as one byte; the one implementation today.
constexpr std::uint8_t kArrayProblem = 1;

// Checked as set_state checks a state.
State load_permutation(ByteReader& r, std::uint32_t n, const char* what) {
  // A Rejection from the permutation check is raised again through the reader, so that the message
  // also names which state was bad.
  try {
    return checked_permutation(r.u32_list(what), n);
  } catch (const Rejection& e) {
    r.fail(std::string(what) + " is not a permutation of 0.." + std::to_string(n) +
           "-1: " + e.what());
  }
}

// For a multi move type each member's own size must match, since load_simple restores every
// member's size from the data separately.
bool sized(const MoveType& m, std::uint32_t n) {
  if (!m.is_multi()) return m.size() == n;
  for (const MoveType& member : m.members())
    if (member.size() != n) return false;
  return true;
}

}  // namespace

void ProblemCodec::save(ByteWriter& w, const Problem& p) {
  const auto* a = dynamic_cast<const ArrayProblem*>(&p);
  if (a == nullptr) throw Rejection("cannot save a Problem of an unknown implementation");
  w.u8(kArrayProblem);
  save_evaluation(w, a->evaluation_);
  save_move_type(w, a->move_type_);
  w.u32_list(a->state_);
  w.u32_list(a->best_state_);
}

std::unique_ptr<Problem> ProblemCodec::load(ByteReader& r) {
  const std::uint8_t kind = r.u8("the problem kind");
  if (kind != kArrayProblem) r.fail("problem kind " + std::to_string(kind) + " is unknown");
  Evaluation evaluation = load_evaluation(r);
  MoveType move_type = load_move_type(r);
  const std::uint32_t n = evaluation.size();
  if (!sized(move_type, n)) r.fail("the move type is not sized to the evaluation");
  State state = load_permutation(r, n, "the state");
  State best = load_permutation(r, n, "the best state");
  auto p = std::make_unique<ArrayProblem>(move_type, evaluation);
  // The constructor is given no states, so the saved ones are put in afterwards, directly into the
  // fields; load_permutation has already checked them.
  p->state_ = std::move(state);
  p->best_state_ = std::move(best);
  return p;
}

}  // namespace vornik::serial
