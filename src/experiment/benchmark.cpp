#include "experiment/benchmark.h"

#include <numeric>

#include "common/failure.h"
#include "problem/problem.h"

namespace vornik {
namespace {

// A 32-bit process cannot size a list of 2^28 or more 8-byte seeds.
constexpr std::uint64_t kMaxDefaultSeeds = std::uint64_t{1} << 28;

std::vector<std::uint64_t> default_seeds(std::uint64_t runs) {
  // Checked before the cast to size_t, which on a 32-bit build could cut a huge count down to a
  // short list.
  if (runs >= kMaxDefaultSeeds) throw InternalFailure("too many runs for the default seed list");
  std::vector<std::uint64_t> seeds(static_cast<std::size_t>(runs));
  std::iota(seeds.begin(), seeds.end(), std::uint64_t{0});
  return seeds;
}

}  // namespace

BenchmarkResult benchmark(const std::vector<LocalSearchHandle>& algorithms,
                          const std::vector<ProblemHandle>& problems,
                          const std::optional<TerminationFunction>& termination,
                          std::optional<std::uint64_t> runs,
                          const std::optional<std::vector<std::uint64_t>>& seeds, bool log,
                          RunControl& control) {
  const std::vector<std::uint64_t> own_seeds =
      seeds ? std::vector<std::uint64_t>{} : default_seeds(runs.value_or(10));
  const std::vector<std::uint64_t>& seed_list = seeds ? *seeds : own_seeds;

  // A search is held for its whole row, and each run holds its problem from
  // the reseeding to the run's end, so that no other thread's set_problem,
  // set_state or run lands between the steps of a cell. A search listed twice
  // takes its lock once per row; a problem listed twice once per run.
  BenchmarkResult result;
  result.reserve(algorithms.size());
  for (const LocalSearchHandle& algorithm : algorithms) {
    std::vector<std::vector<RunLog>>& per_problem = result.emplace_back();
    per_problem.reserve(problems.size());
    algorithm.with_lock([&](LocalSearch& search) {
      if (termination) search.set_termination(*termination);
      for (const ProblemHandle& problem : problems) {
        search.set_problem(problem);
        std::vector<RunLog>& per_seed = per_problem.emplace_back();
        per_seed.reserve(seed_list.size());
        for (const std::uint64_t seed : seed_list)
          per_seed.push_back(search.run_seeded(seed, log, control));
      }
    });
  }
  return result;
}

}  // namespace vornik
