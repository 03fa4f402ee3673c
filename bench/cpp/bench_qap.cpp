// The value robust tabu search reaches on a QAPLIB file in a time budget:
// bench_qap FILE.dat SECONDS SEED [perturb=1] [stagnation=0 (default)]
// [tenure_min] [tenure_max] prints the best value, the iterations and the
// seconds, for comparing the search's settings (bench/qap/README.md).
// With BENCH_QAP_ITERATIONS=N in the environment the run stops after N
// iterations instead and every row of its log is printed first, for checking
// that a change leaves the trajectory as it was.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "io/qaplib.h"
#include "local_search/robust_tabu_search/robust_tabu_search.h"
#include "local_search/run_control.h"
#include "problem/array_problem.h"

using namespace vornik;

namespace {

Matrix rows(const std::vector<double>& flat, std::uint32_t n) {
  Matrix m(n, std::vector<double>(n));
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) m[i][j] = flat[std::size_t(i) * n + j];
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bench_qap FILE.dat SECONDS SEED [perturb=1] [stagnation=0] [tenure_min] "
                 "[tenure_max]\n");
    return 2;
  }
  const QaplibInstance q = read_qaplib(argv[1]);
  const auto seconds = std::strtoull(argv[2], nullptr, 10);
  const auto seed = std::strtoull(argv[3], nullptr, 10);
  RobustTabuSettings settings;
  if (argc > 4) settings.perturb = std::atoi(argv[4]) != 0;
  if (argc > 5 && std::strtoull(argv[5], nullptr, 10) > 0)
    settings.stagnation = std::strtoull(argv[5], nullptr, 10);
  if (argc > 6) settings.tenure_min = std::strtoul(argv[6], nullptr, 10);
  if (argc > 7) settings.tenure_max = std::strtoul(argv[7], nullptr, 10);
  const Evaluation e = Evaluation::qap_full(rows(q.a, q.n), rows(q.b, q.n));
  ProblemHandle problem(std::make_unique<ArrayProblem>(
      MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(1)), e));
  const char* iterations = std::getenv("BENCH_QAP_ITERATIONS");
  const TerminationFunction termination =
      iterations ? TerminationFunction::max_iterations(std::strtoul(iterations, nullptr, 10))
                 : TerminationFunction::max_sec(seconds);
  RobustTabuSearch search(problem, termination, true, seed, settings);
  RunControl unwatched;
  const RunLog log = search.run(true, unwatched);
  if (iterations)
    for (const RunLogEntry& row : log)
      std::printf("%llu %.17g %.17g\n", static_cast<unsigned long long>(row.iteration),
                  row.best_value, row.current_value);
  const RunLogEntry& last = log.back();
  std::printf("%.0f %llu %.2f\n", last.best_value, static_cast<unsigned long long>(last.iteration),
              double(last.elapsed_ns) * 1e-9);
}
