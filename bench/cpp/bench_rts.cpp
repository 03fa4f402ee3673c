// Robust tabu search iterations per second on random quadratic assignment
// instances (uniform integers, as Taillard's "a" instances), both kinds of
// table symmetry, n = 20 .. 256: the plain search (the tabu core alone) and
// the default one with its phase restarts.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "local_search/robust_tabu_search/robust_tabu_search.h"
#include "local_search/run_control.h"
#include "problem/array_problem.h"

using namespace vornik;

namespace {

// Draws integers from 0 to 99 and leaves the diagonal at zero. The symmetric form draws above the
// diagonal and mirrors each value at once, so the entries below are skipped rather than drawn
// again.
Matrix random_matrix(std::mt19937_64& rng, std::uint32_t n, bool symmetric) {
  std::uniform_int_distribution<int> pick(0, 99);
  Matrix m(n, std::vector<double>(n, 0.0));
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i == j || (symmetric && j < i)) continue;
      m[i][j] = pick(rng);
      if (symmetric) m[j][i] = m[i][j];
    }
  return m;
}

template <class F>
double cpu_seconds(F&& f) {
  timespec t0{}, t1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  f();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  // The nanosecond difference may be negative and still sum correctly: from 1.9 s to 3.1 s it is 2
  // - 0.8 = 1.2.
  return double(t1.tv_sec - t0.tv_sec) + 1e-9 * double(t1.tv_nsec - t0.tv_nsec);
}

}  // namespace

int main() {
  std::mt19937_64 rng(1);
  std::printf("%6s %10s %8s %14s %12s   (thread CPU time)\n", "n", "flow", "search", "iterations/s",
              "ns/cell");
  for (std::uint32_t n : {20u, 50u, 100u, 256u})
    if (std::getenv("RTS_N") == nullptr || std::uint32_t(std::atoi(std::getenv("RTS_N"))) == n)
      for (bool symmetric : {true, false}) {
        // Drawn in the same order as before the default search had phases, so
        // the plain rows time the same instances.
        const Evaluation e =
            Evaluation::qap(random_matrix(rng, n, true), random_matrix(rng, n, symmetric));
        for (bool perturb : {false, true}) {
          ProblemHandle problem(std::make_unique<ArrayProblem>(
              MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(1)), e));
          const std::uint32_t iterations = 20000000u / (n * n);
          RobustTabuSettings settings;
          settings.perturb = perturb;
          RobustTabuSearch search(problem, TerminationFunction::max_iterations(iterations), true, 1,
                                  settings);
          // Thread CPU time: the machine may be shared.
          const double s = cpu_seconds([&] {
            RunControl unwatched;
            search.run(false, unwatched);
          });
          std::printf("%6u %10s %8s %14.0f %12.3f\n", n, symmetric ? "symmetric" : "asymmetric",
                      perturb ? "phases" : "plain", iterations / s,
                      1e9 * s / iterations / (0.5 * n * n));
          std::fflush(stdout);
        }
      }
}
