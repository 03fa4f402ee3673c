#include "local_search/simulated_annealing/acceptance_generator.h"

#include <bit>
#include <optional>

#include "common/entropy.h"

namespace vornik {
namespace {

AcceptanceGenerator from_entropy() {
  std::uint64_t seed[4];
  fill_from_entropy(seed, sizeof seed, "seeding the acceptance generator from entropy failed");
  return AcceptanceGenerator(seed);
}

// SplitMix64: one step of a Weyl sequence through a strong 64-bit mixer.
std::uint64_t splitmix64(std::uint64_t& x) {
  x += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = x;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

AcceptanceGenerator AcceptanceGenerator::following(const Xoshiro128pp& moves) {
  const auto& s = moves.state();
  // Both halves of the 128-bit state go through the mixer before they meet,
  // and a fixed tag sets this use apart from any other hash of the state.
  std::uint64_t lo = (std::uint64_t(s[1]) << 32 | s[0]) ^ 0x6163636570742D31ULL;
  std::uint64_t hi = std::uint64_t(s[3]) << 32 | s[2];
  std::uint64_t x = splitmix64(lo) ^ hi;
  std::uint64_t seed[4];
  for (auto& word : seed) word = splitmix64(x);
  return AcceptanceGenerator(seed);
}

AcceptanceGenerator::AcceptanceGenerator(const std::uint64_t seed[4]) {
  for (int k = 0; k < 4; ++k) s_[k] = seed[k];
  // xoshiro256++ must not start from all zeros; any fixed non-zero state will do.
  if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 0x9E3779B97F4A7C15ULL;
}

AcceptanceGenerator& AcceptanceGenerator::for_this_thread() {
  thread_local std::optional<AcceptanceGenerator> generator;
  if (!generator) generator.emplace(from_entropy());
  return *generator;
}

std::uint64_t AcceptanceGenerator::next() {
  const std::uint64_t result = std::rotl(s_[0] + s_[3], 23) + s_[0];
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = std::rotl(s_[3], 45);
  return result;
}

}  // namespace vornik
