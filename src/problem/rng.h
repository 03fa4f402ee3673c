// The move types' generator: xoshiro128++ seeded through PCG32 (or SplitMix64
// for an all-zero state), with the bounded draw U(r). All arithmetic wraps
// at 32 bits, so draws are identical on every platform. A generator remembers
// whether its state came from a seed, so that what follows it (annealing's
// acceptance draws) can be reproducible exactly when it is.
#pragma once

#include <array>
#include <cstdint>

namespace vornik {

class Xoshiro128pp {
 public:
  Xoshiro128pp() = default;
  // `seeded` records where the state came from; it changes no draw.
  explicit Xoshiro128pp(std::array<std::uint32_t, 4> s, bool seeded = false);

  // Four PCG32 outputs from a state that starts at `seed`.
  static Xoshiro128pp from_seed(std::uint64_t seed);
  // 16 bytes of operating-system entropy, little-endian words.
  static Xoshiro128pp from_entropy();
  // From 16 raw bytes (entropy path); all-zero bytes fall back to SplitMix64.
  static Xoshiro128pp from_bytes(const unsigned char bytes[16]);

  std::uint32_t next();
  // Uniform in [0, r), r >= 1; one output per attempt.
  std::uint32_t below(std::uint32_t r);

  const std::array<std::uint32_t, 4>& state() const { return s_; }
  // True when the state descends from a 64-bit seed (from_seed, or a restored
  // copy of such a state) rather than from entropy.
  bool seeded() const { return seeded_; }

 private:
  std::array<std::uint32_t, 4> s_{};
  bool seeded_ = false;
};

}  // namespace vornik
