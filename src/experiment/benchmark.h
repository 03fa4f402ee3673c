// Runs every search on every problem once per seed and gathers the logs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "local_search/local_search.h"
#include "common/handle.h"
#include "termination/termination_function.h"

namespace vornik {

// Indexed [algorithm][problem][seed], each element one run log.
using BenchmarkResult = std::vector<std::vector<std::vector<RunLog>>>;

// Each seed reseeds and resets the problem before the run; the algorithms
// keep the last problem and, when one is given, a copy of `termination`.
// Without `seeds` the seeds are 0 .. runs - 1 (runs defaults to 10).
BenchmarkResult benchmark(const std::vector<LocalSearchHandle>& algorithms,
                          const std::vector<ProblemHandle>& problems,
                          const std::optional<TerminationFunction>& termination,
                          std::optional<std::uint64_t> runs,
                          const std::optional<std::vector<std::uint64_t>>& seeds);

}  // namespace vornik
