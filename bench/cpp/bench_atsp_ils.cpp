// How soon the iterated local search reaches a target length on an
// asymmetric table, over a range of seeds: for comparing settings of the
// asymmetric tour search on small instances, where a run reaches its optimum
// within milliseconds. Reads a TSPLIB .atsp file (FULL_MATRIX) or a table of
// n rows of n numbers ('#' lines skipped); the diagonal counts as 0.
// Usage: bench_atsp_ils FILE SECONDS SEEDS TARGET [neighbors=K] [candidates=C] [iterations=N]
// Runs seeds 1..SEEDS from the identity tour, each for the time
// limit (or N kicks); prints per seed the milliseconds and kicks to the
// target (or "-" when missed) and the length reached, then the median time
// to the target (a missed run counts as its full time) and the hits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/run_control.h"
#include "problem/array_problem.h"
#include "problem/evaluation.h"

using namespace vornik;

namespace {

std::vector<std::vector<double>> read_table(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> numbers;
  std::size_t n = 0;
  const bool atsp = path.size() > 5 && path.compare(path.size() - 5, 5, ".atsp") == 0;
  std::istringstream lines(text);
  std::string line;
  bool in_section = !atsp;
  while (std::getline(lines, line)) {
    if (atsp && !in_section) {
      if (line.rfind("DIMENSION", 0) == 0)
        n = std::strtoul(line.c_str() + line.find(':') + 1, nullptr, 10);
      if (line.rfind("EDGE_WEIGHT_SECTION", 0) == 0) in_section = true;
      continue;
    }
    if (line.find('#') != std::string::npos || line.rfind("EOF", 0) == 0) continue;
    std::istringstream row(line);
    std::vector<double> values;
    for (double v; row >> v;) values.push_back(v);
    if (!atsp && !values.empty() && n == 0) n = values.size();
    numbers.insert(numbers.end(), values.begin(), values.end());
  }
  std::vector<std::vector<double>> table(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) table[i][j] = i == j ? 0.0 : numbers[i * n + j];
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s FILE SECONDS SEEDS TARGET [name=value ...]\n", argv[0]);
    return 2;
  }
  const auto table = read_table(argv[1]);
  const double seconds = std::atof(argv[2]);
  const int seeds = std::atoi(argv[3]);
  const double target = std::atof(argv[4]);
  IteratedLocalSearchOptions options;
  std::uint64_t iterations = 0;
  for (int a = 5; a < argc; ++a) {
    const char* eq = std::strchr(argv[a], '=');
    if (eq == nullptr) return 2;
    const std::string name(argv[a], static_cast<std::size_t>(eq - argv[a]));
    const double value = std::atof(eq + 1);
    if (name == "neighbors") {
      options.neighbors = static_cast<std::uint32_t>(value);
    } else if (name == "candidates") {
      options.candidates = static_cast<CandidateRule>(static_cast<int>(value));
    } else if (name == "iterations") {
      iterations = static_cast<std::uint64_t>(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  std::vector<double> times;
  int hits = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    const Evaluation e = Evaluation::tsp(table);
    ProblemHandle problem(std::make_unique<ArrayProblem>(
        MoveType::simple(MoveKind::Tsp, Xoshiro128pp::from_seed(1)), e));
    const TerminationFunction stop =
        iterations > 0
            ? TerminationFunction::multi_crit_or(
                  {TerminationFunction::time_limit(seconds),
                   TerminationFunction::max_iterations(static_cast<std::uint32_t>(iterations))})
            : TerminationFunction::time_limit(seconds);
    LocalSearchHandle search(std::unique_ptr<LocalSearch>(std::make_unique<IteratedLocalSearch>(
        problem, stop, true, static_cast<std::uint64_t>(seed), options)));
    const RunLog log = search.with_lock([](LocalSearch& s) {
      RunControl unwatched;
      return s.run(true, unwatched);
    });
    const double length = problem.with_lock(
        [&](Problem& p) { return e.eval(dynamic_cast<ArrayProblem&>(p).best_state()); });
    const auto hit = std::find_if(log.begin(), log.end(),
                                  [&](const RunLogEntry& r) { return r.best_value <= target; });
    if (hit != log.end()) {
      ++hits;
      times.push_back(static_cast<double>(hit->elapsed_ns) / 1e6);
      std::printf("seed %d: %.2f ms, %llu kicks, %.0f\n", seed,
                  static_cast<double>(hit->elapsed_ns) / 1e6,
                  static_cast<unsigned long long>(hit->iteration), length);
    } else {
      times.push_back(static_cast<double>(log.back().elapsed_ns) / 1e6);
      std::printf("seed %d: - (%.2f ms, %llu kicks), %.0f\n", seed,
                  static_cast<double>(log.back().elapsed_ns) / 1e6,
                  static_cast<unsigned long long>(log.back().iteration), length);
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("median %.2f ms, %d/%d at the target\n", times[times.size() / 2], hits, seeds);
  return 0;
}
