/*
 * Joins the envelope to the codecs, one pair of functions for each kind of object. Saving follows
 * one path: begin writes the frame, the codec or a single number is appended, and seal adds the
 * checksum and takes the buffer. Restoring goes through read_whole, which opens the data for the
 * expected kind, runs the loader and requires that it used every byte. The SavedKind must be the
 * same in both functions of a pair, or open refuses what was saved.
 */
#include "serial/saved.h"

#include "common/failure.h"
#include "serial/evaluation_codec.h"
#include "serial/move_type_codec.h"
#include "serial/problem_codec.h"
#include "serial/search_codec.h"
#include "serial/termination_codec.h"

namespace vornik::serial {
namespace {

template <class T>
void refuse_broken(const Handle<T>& h, SavedKind kind) {
  if (h.broken())
    throw Rejection(std::string("cannot save ") + kind_name(kind) +
                    " that an earlier internal failure broke");
}

// Reads the object with `load` and checks that nothing is left over.
template <class Load>
auto read_whole(std::string_view bytes, SavedKind kind, Load&& load) {
  // The reader only views `bytes`, so the caller's data must stay alive until the loader is done.
  // finish catches what a matching checksum cannot: a well-sealed object with bytes left after its
  // last field.
  ByteReader r = open(bytes, kind);
  auto value = load(r);
  r.finish();
  return value;
}

}  // namespace

std::string to_bytes(const TerminationFunction& t) {
  ByteWriter w = begin(SavedKind::Termination);
  TerminationCodec::save(w, t);
  return seal(w);
}

std::string to_bytes(const MoveType& m) {
  ByteWriter w = begin(SavedKind::MoveType);
  save_move_type(w, m);
  return seal(w);
}

std::string to_bytes(const Evaluation& e) {
  ByteWriter w = begin(SavedKind::Evaluation);
  save_evaluation(w, e);
  return seal(w);
}

std::string to_bytes(const ProblemHandle& p) {
  refuse_broken(p, SavedKind::Problem);
  ByteWriter w = begin(SavedKind::Problem);
  // The lock spans only the copying into w; the checksum is computed afterwards from w's own
  // bytes.
  p.with_lock([&](const Problem& problem) { ProblemCodec::save(w, problem); });
  return seal(w);
}

std::string to_bytes(const LocalSearchHandle& s) {
  refuse_broken(s, SavedKind::LocalSearch);
  ByteWriter w = begin(SavedKind::LocalSearch);
  s.with_lock([&](const LocalSearch& search) { SearchCodec::save(w, search); });
  return seal(w);
}

std::string cooling_to_bytes(double alpha) {
  // The factor is stored as its 64 bits, so it comes back exactly; the whole is 16 bytes: 4 of
  // frame, 8 of number, 4 of checksum.
  ByteWriter w = begin(SavedKind::Cooling);
  w.f64(alpha);
  return seal(w);
}

std::string iterations_to_bytes(std::uint32_t iterations) {
  ByteWriter w = begin(SavedKind::IterationsPerTemp);
  w.u32(iterations);
  return seal(w);
}

TerminationFunction termination_from_bytes(std::string_view bytes) {
  return read_whole(bytes, SavedKind::Termination,
                    [](ByteReader& r) { return TerminationCodec::load(r); });
}

MoveType move_type_from_bytes(std::string_view bytes) {
  return read_whole(bytes, SavedKind::MoveType, [](ByteReader& r) { return load_move_type(r); });
}

Evaluation evaluation_from_bytes(std::string_view bytes) {
  return read_whole(bytes, SavedKind::Evaluation, [](ByteReader& r) { return load_evaluation(r); });
}

ProblemHandle problem_from_bytes(std::string_view bytes) {
  // The handle is made only once read_whole has returned, so data that fails partway never yields
  // one.
  return ProblemHandle(
      read_whole(bytes, SavedKind::Problem, [](ByteReader& r) { return ProblemCodec::load(r); }));
}

LocalSearchHandle search_from_bytes(std::string_view bytes) {
  return LocalSearchHandle(read_whole(bytes, SavedKind::LocalSearch,
                                      [](ByteReader& r) { return SearchCodec::load(r); }));
}

double cooling_from_bytes(std::string_view bytes) {
  return read_whole(bytes, SavedKind::Cooling,
                    [](ByteReader& r) { return r.f64("the cooling factor"); });
}

std::uint32_t iterations_from_bytes(std::string_view bytes) {
  return read_whole(bytes, SavedKind::IterationsPerTemp,
                    [](ByteReader& r) { return r.u32("the iterations per temperature"); });
}

}  // namespace vornik::serial
