// Saving and restoring a problem: its evaluation, its move type (generator
// state included), its state and its best state. Restoring checks that both
// states are permutations of the evaluation's size, which every fast path
// relies on.
#pragma once

#include <memory>

#include "problem/problem.h"
#include "serial/byte_stream.h"

namespace vornik::serial {

class ProblemCodec {
 public:
  static void save(ByteWriter& w, const Problem& p);
  static std::unique_ptr<Problem> load(ByteReader& r);
};

}  // namespace vornik::serial
