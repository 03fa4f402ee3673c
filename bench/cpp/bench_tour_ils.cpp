// Tour length reached by the iterated local search on points read from a
// file ("n" then "x y" per line, EUC_2D distances), from the tour the file
// lists, within a time budget: for comparing settings of the search.
// Usage: bench_tour_ils FILE SECONDS SEED [name=value ...], with names
// neighbors, candidates (0: nearest, 1: quadrant, 2: alpha), kick_span, long_share (the share of
// kicks of up to long_span cities), long_span, kick_draws,
// worse_margin, worse_rate (0: a fixed margin), shake_after (0: no shakes), shake_kicks, four_opt
// (0: off), chain_depth (0: no chains), merge (0: the best tour takes no stretches of the current
// one), iterations (a count of kicks in place of the time budget) and table (1: the distances as a
// complete table).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/point_distance.h"
#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/run_control.h"
#include "problem/array_problem.h"
#include "problem/evaluation.h"

using namespace vornik;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FILE SECONDS SEED [name=value ...]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::size_t n = 0;
  in >> n;
  std::vector<double> points(2 * n);
  for (double& c : points) in >> c;
  IteratedLocalSearchOptions options;
  std::uint32_t iterations = 0;
  bool table = false;
  for (int a = 4; a < argc; ++a) {
    const char* eq = std::strchr(argv[a], '=');
    if (eq == nullptr) return 2;
    const std::string name(argv[a], static_cast<std::size_t>(eq - argv[a]));
    const double value = std::atof(eq + 1);
    if (name == "table") {
      table = value > 0;
    } else if (name == "iterations") {
      iterations = static_cast<std::uint32_t>(value);
    } else if (name == "neighbors") {
      options.neighbors = static_cast<std::uint32_t>(value);
    } else if (name == "kick_draws") {
      options.kick_draws = static_cast<std::uint32_t>(value);
    } else if (name == "long_share") {
      options.long_kick_share = value;
    } else if (name == "long_span") {
      options.long_kick_span = static_cast<std::uint32_t>(value);
    } else if (name == "kick_span") {
      options.kick_span = static_cast<std::uint32_t>(value);
    } else if (name == "candidates") {
      options.candidates = static_cast<CandidateRule>(static_cast<int>(value));
    } else if (name == "chain_depth") {
      options.chain_depth = static_cast<std::uint32_t>(value);
    } else if (name == "merge") {
      options.merge_best = value > 0;
    } else if (name == "four_opt") {
      options.four_opt = value > 0;
    } else if (name == "worse_margin") {
      options.worse_margin = value;
    } else if (name == "shake_after") {
      options.shake_after = value;
    } else if (name == "shake_kicks") {
      options.shake_kicks = value;
    } else if (name == "worse_rate") {
      options.worse_rate = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  const Evaluation e = table ? Evaluation::tsp(point_distance_matrix(
                                   PointRule::Euc2d, stored_points(PointRule::Euc2d, points)))
                             : Evaluation::tsp_coords(PointRule::Euc2d, points);
  ProblemHandle problem(std::make_unique<ArrayProblem>(
      MoveType::simple(MoveKind::Tsp, Xoshiro128pp::from_seed(1)), e));
  LocalSearchHandle search(std::unique_ptr<LocalSearch>(std::make_unique<IteratedLocalSearch>(
      problem,
      iterations > 0 ? TerminationFunction::max_iterations(iterations)
                     : TerminationFunction::max_sec(std::strtoull(argv[2], nullptr, 10)),
      true, std::strtoull(argv[3], nullptr, 10), options)));
  const RunLog log = search.with_lock([](LocalSearch& s) {
    RunControl unwatched;
    return s.run(true, unwatched);
  });
  const double length = problem.with_lock(
      [&](Problem& p) { return e.eval(dynamic_cast<ArrayProblem&>(p).best_state()); });
  std::printf("%.0f %llu\n", length, static_cast<unsigned long long>(log.back().iteration));
  return 0;
}
