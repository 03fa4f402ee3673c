// The generator behind annealing's acceptance draws: one per thread, seeded
// once from operating-system entropy and never from a problem's seed.
#pragma once

#include <cstdint>

namespace vornik {

class AcceptanceGenerator {
 public:
  // The calling thread's generator, seeded on first use; fails with
  // InternalFailure (and stays unseeded) when the entropy source fails.
  static AcceptanceGenerator& for_this_thread();

  explicit AcceptanceGenerator(const std::uint64_t seed[4]);

  std::uint64_t next();
  // Uniform in [0, 1): the top 53 bits of the next word, scaled by 2^-53.
  double next_unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }

 private:
  std::uint64_t s_[4];
};

}  // namespace vornik
