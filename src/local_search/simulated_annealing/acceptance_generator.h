// The generator behind annealing's acceptance draws. A run whose moves come
// from a seeded generator derives its own from that generator's state, so the
// whole run repeats; otherwise it shares the thread's entropy-seeded one.
#pragma once

#include <cstdint>

#include "problem/rng.h"

namespace vornik {

class AcceptanceGenerator {
 public:
  // The calling thread's generator, seeded on first use; fails with
  // InternalFailure (and stays unseeded) when the entropy source fails.
  static AcceptanceGenerator& for_this_thread();

  // A generator whose state is a hash of `moves`' state. Nothing is drawn
  // from `moves`, so the moves a seed gives are the same as without it, and
  // the hash keeps the two streams unrelated.
  static AcceptanceGenerator following(const Xoshiro128pp& moves);

  explicit AcceptanceGenerator(const std::uint64_t seed[4]);

  std::uint64_t next();
  // Uniform in [0, 1): the top 53 bits of the next word, scaled by 2^-53.
  double next_unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }

 private:
  std::uint64_t s_[4];
};

}  // namespace vornik
