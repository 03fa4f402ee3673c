#include "local_search/simulated_annealing/acceptance_generator.h"

#include <optional>

#include "common/entropy.h"

namespace vornik {
namespace {

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

AcceptanceGenerator from_entropy() {
  std::uint64_t seed[4];
  fill_from_entropy(seed, sizeof seed, "seeding the acceptance generator from entropy failed");
  return AcceptanceGenerator(seed);
}

}  // namespace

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
  const std::uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

}  // namespace vornik
