// Runs every search on every problem once per seed and gathers the logs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/handle.h"
#include "local_search/local_search.h"
#include "local_search/run_control.h"
#include "termination/termination_function.h"

namespace vornik {

// Indexed [algorithm][problem][seed], each element one run log.
using BenchmarkResult = std::vector<std::vector<std::vector<RunLog>>>;

// Each seed reseeds and resets the problem before the run; the algorithms
// keep the last problem and, when one is given, a copy of `termination`.
// Without `seeds` the seeds are 0 .. runs - 1 (runs defaults to 10). Every
// run keeps all its rows when `log`, else only the final one, and is ticked
// through `control`, which may end the whole call by throwing.
BenchmarkResult benchmark(const std::vector<LocalSearchHandle>& algorithms,
                          const std::vector<ProblemHandle>& problems,
                          const std::optional<TerminationFunction>& termination,
                          std::optional<std::uint64_t> runs,
                          const std::optional<std::vector<std::uint64_t>>& seeds, bool log,
                          RunControl& control);

// The same with every row kept and nothing watching.
inline BenchmarkResult benchmark(const std::vector<LocalSearchHandle>& algorithms,
                                 const std::vector<ProblemHandle>& problems,
                                 const std::optional<TerminationFunction>& termination,
                                 std::optional<std::uint64_t> runs,
                                 const std::optional<std::vector<std::uint64_t>>& seeds) {
  RunControl unwatched;
  return benchmark(algorithms, problems, termination, runs, seeds, true, unwatched);
}

}  // namespace vornik
