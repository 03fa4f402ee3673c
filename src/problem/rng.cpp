/*
 * Turns a 64-bit seed, 16 raw bytes or operating-system entropy into four 32-bit words, then steps
 * those words to produce draws. The factories all end in the four-word constructor, which replaces
 * an all-zero state by a fixed one. below() maps outputs of next() onto a range, so both kinds of
 * draw advance the same state.
 */
#include "problem/rng.h"

#include <bit>

#include "common/entropy.h"
#include "common/failure.h"

namespace vornik {
namespace {

// Advances the state first and draws from the new value; its top five bits choose the rotation.
std::uint32_t pcg32_step(std::uint64_t& state) {
  state = state * 6364136223846793005ULL + 11634580027462260723ULL;
  auto x = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
  auto r = static_cast<unsigned>(state >> 59);
  return std::rotr(x, static_cast<int>(r));
}

std::array<std::uint32_t, 4> splitmix_state() {
  std::uint64_t value = 0;
  std::array<std::uint32_t, 4> s{};
  for (int round = 0; round < 2; ++round) {
    value += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = value;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    s[2 * round] = static_cast<std::uint32_t>(z);
    s[2 * round + 1] = static_cast<std::uint32_t>(z >> 32);
  }
  return s;
}

bool all_zero(const std::array<std::uint32_t, 4>& s) { return (s[0] | s[1] | s[2] | s[3]) == 0; }

}  // namespace

Xoshiro128pp::Xoshiro128pp(std::array<std::uint32_t, 4> s, bool seeded) : s_(s), seeded_(seeded) {
  // Zero words would step to zero words again, and next() would return 0 forever.
  if (all_zero(s_)) s_ = splitmix_state();
}

Xoshiro128pp Xoshiro128pp::from_seed(std::uint64_t seed) {
  std::uint64_t state = seed;
  std::array<std::uint32_t, 4> s{};
  for (auto& w : s) w = pcg32_step(state);
  return Xoshiro128pp(s, true);
}

Xoshiro128pp Xoshiro128pp::from_bytes(const unsigned char b[16]) {
  std::array<std::uint32_t, 4> s{};
  for (int k = 0; k < 4; ++k) {
    s[k] = std::uint32_t(b[4 * k]) | (std::uint32_t(b[4 * k + 1]) << 8) |
           (std::uint32_t(b[4 * k + 2]) << 16) | (std::uint32_t(b[4 * k + 3]) << 24);
  }
  return Xoshiro128pp(s);
}

Xoshiro128pp Xoshiro128pp::from_entropy() {
  unsigned char bytes[16];
  fill_from_entropy(bytes, sizeof bytes, "seeding from entropy failed");
  return from_bytes(bytes);
}

std::uint32_t Xoshiro128pp::next() {
  const std::uint32_t result = std::rotl(s_[0] + s_[3], 7) + s_[0];
  const std::uint32_t t = s_[1] << 9;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = std::rotl(s_[3], 11);
  return result;
}

// The high half of the product is the result and the low half decides acceptance. For r = 3, zone
// is 0xBFFFFFFF, which leaves exactly 2^30 accepted outputs for each of 0, 1 and 2. r must not be
// 0, for which __builtin_clz is undefined.
std::uint32_t Xoshiro128pp::below(std::uint32_t r) {
  const std::uint32_t zone = (r << __builtin_clz(r)) - 1;
  for (;;) {
    const std::uint64_t m = std::uint64_t(next()) * r;
    if (static_cast<std::uint32_t>(m) <= zone) return static_cast<std::uint32_t>(m >> 32);
  }
}

}  // namespace vornik
