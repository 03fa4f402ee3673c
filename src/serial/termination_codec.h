// Saving and restoring a stopping criterion: its kind, its limits and the
// counters a run leaves in it, members included. The clock of max_sec is not
// saved; a restored criterion starts it afresh, as every run does.
#pragma once

#include "serial/byte_stream.h"
#include "termination/termination_function.h"

namespace vornik::serial {

// Deeper composites are refused when saved, so that restoring never recurses
// further than this.
inline constexpr int kMaxTerminationDepth = 1000;

class TerminationCodec {
 public:
  static void save(ByteWriter& w, const TerminationFunction& t, int depth = 0);
  static TerminationFunction load(ByteReader& r, int depth = 0);

 private:
  // The goal and progress that must_improve and no_improve carry.
  static void load_improvement_state(ByteReader& r, TerminationFunction& t);
};

}  // namespace vornik::serial
