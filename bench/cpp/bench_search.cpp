// Search speed on TSPLIB pr1002 (1002 cities, unrounded Euclidean distances):
//  1. steepest descent from the identity tour to its local optimum, with
//     reverse (2-opt) and with swap, in ns per evaluated move beside a floor
//     loop that only reads and adds the formula's table entries;
//  2. simulated annealing, moves tried per second;
//  3. one tabu iteration (reverse) at n = 200 and n = 1000: the ranked
//     selection beside the plain apply-hash-undo scan of every move.
#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "local_search/run_control.h"
#include "local_search/simulated_annealing/simulated_annealing.h"
#include "local_search/steepest_descent/steepest_descent.h"
#include "local_search/tabu_search/admissible_move.h"
#include "local_search/tabu_search/tabu_list.h"
#include "problem/array_problem.h"
#include "reference_scan.h"

using namespace vornik;

namespace {

// Thread CPU time: the machine is shared, and wall time would count the
// time other processes hold the core.
struct CpuClock {
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
};

double seconds_since(double start) { return CpuClock::now() - start; }

// Runs are watched as the Python binding watches them (a check every 10 ms),
// with checks that find nothing to do: the cost measured is the control's.
struct IdleObserver final : RunObserver {
  void check() override {}
  void progress(const RunLogEntry&) override {}
};

RunLog watched_run(LocalSearch& search, bool log) {
  IdleObserver idle;
  RunControl::Timing timing;
  timing.first_check = timing.check_every = std::chrono::milliseconds(10);
  RunControl control(idle, timing);
  return search.run(log, control);
}

// "x y" per line; '#' lines and blank lines are comments.
std::vector<std::pair<double, double>> read_coordinates(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::vector<std::pair<double, double>> points;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double x = 0, y = 0;
    if (fields >> x >> y) points.emplace_back(x, y);
  }
  return points;
}

Matrix euclidean(const std::vector<std::pair<double, double>>& points, std::size_t n) {
  Matrix d(n, std::vector<double>(n, 0.0));
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q < n; ++q) {
      const double dx = points[p].first - points[q].first;
      const double dy = points[p].second - points[q].second;
      d[p][q] = std::sqrt(dx * dx + dy * dy);
    }
  return d;
}

// ---- floors: one scan of the whole neighbourhood with the formula's reads
// on a flat table, keeping the last best move -------------------------------

struct Floor {
  std::vector<double> d;
  std::uint32_t n;

  explicit Floor(const Matrix& m) : n(static_cast<std::uint32_t>(m.size())) {
    for (const auto& row : m) d.insert(d.end(), row.begin(), row.end());
  }
  double at(std::uint32_t p, std::uint32_t q) const { return d[std::size_t(p) * n + q]; }

  double reverse_scan(const std::uint32_t* a) const {
    double best = std::numeric_limits<double>::max();
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      const std::uint32_t ap = a[i ? i - 1 : n - 1], ai = a[i];
      for (std::uint32_t j = i + 1; j < n; ++j) {
        const std::uint32_t aj = a[j], an = a[j + 1 == n ? 0 : j + 1];
        const double delta = (at(ap, aj) + at(ai, an)) - (at(ap, ai) + at(aj, an));
        if (delta <= best) best = delta;
      }
    }
    return best;
  }

  double swap_scan(const std::uint32_t* a) const {
    double best = std::numeric_limits<double>::max();
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      const std::uint32_t ap = a[i ? i - 1 : n - 1], ai = a[i], ai1 = a[i + 1];
      for (std::uint32_t j = i + 1; j < n; ++j) {
        const std::uint32_t aj = a[j], an = a[j + 1 == n ? 0 : j + 1], aj1 = a[j - 1];
        const double delta = j == i + 1 ? (at(ap, aj) + at(aj, ai) + at(ai, an)) -
                                              (at(ap, ai) + at(ai, aj) + at(aj, an))
                                        : (at(ap, aj) + at(aj, ai1) + at(aj1, ai) + at(ai, an)) -
                                              (at(ap, ai) + at(ai, ai1) + at(aj1, aj) + at(aj, an));
        if (delta <= best) best = delta;
      }
    }
    return best;
  }
};

// Best of `reps` timings of f, in seconds.
double best_of(int reps, const std::function<void()>& f) {
  double best = std::numeric_limits<double>::max();
  for (int r = 0; r < reps; ++r) {
    const double start = CpuClock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

void descent(const Matrix& m, MoveKind kind, const char* name) {
  const Evaluation e = Evaluation::tsp(m);
  auto owned =
      std::make_unique<ArrayProblem>(MoveType::simple(kind, Xoshiro128pp::from_seed(1)), e);
  const ArrayProblem& array = *owned;
  ProblemHandle p(std::move(owned));
  SteepestDescent search(p, TerminationFunction::always_true(), true);
  RunLog log;
  const double secs = best_of(3, [&] {
    search.reset();
    log = watched_run(search, true);
  });
  const double moves_per_scan = double(m.size()) * double(m.size() - 1) / 2.0;
  const double scans = double(log.back().iteration + 1);
  const double ns_per_move = secs * 1e9 / (scans * moves_per_scan);

  // One bare scan through the problem, and the floor, both on the tour the
  // descent reached: a shuffled tour reads the table out of order, which
  // costs more than on the identity.
  const double initial = std::numeric_limits<double>::max();
  const double scan_secs = best_of(5, [&] {
    p.with_lock([&](Problem& q) { q.scan(ScanRule::LastMinOrEqual, initial, nullptr); });
  });
  const Floor floor(m);
  const std::vector<std::uint32_t> tour = array.state();
  volatile double sink = 0;
  const double floor_secs = best_of(5, [&] {
    const double best =
        kind == MoveKind::Reverse ? floor.reverse_scan(tour.data()) : floor.swap_scan(tour.data());
    sink = sink + best;
  });
  std::printf(
      "%-17s %7.0f -> %7.0f  %4llu moves  %5.2f s  %6.2f ns/move (scan alone %5.2f)  floor %5.2f "
      "ns/move\n",
      name, log.front().best_value, log.back().best_value,
      static_cast<unsigned long long>(log.back().iteration), secs, ns_per_move,
      scan_secs * 1e9 / moves_per_scan, floor_secs * 1e9 / moves_per_scan);
}

void annealing(const Matrix& m) {
  const Evaluation e = Evaluation::tsp(m);
  for (const bool log : {false, true}) {
    const std::uint32_t tries = 5000000;
    ProblemHandle p(std::make_unique<ArrayProblem>(
        MoveType::simple(MoveKind::Reverse, Xoshiro128pp::from_seed(1)), e));
    SimulatedAnnealing search(p, TerminationFunction::max_iterations(tries), true, 100, 0.95,
                              100000);
    const double start = CpuClock::now();
    const RunLog rows = watched_run(search, log);
    const double secs = seconds_since(start);
    std::printf("annealing, reverse, log %-5s %9u moves  %5.2f s  %5.2f M moves/s  (%zu rows)\n",
                log ? "true" : "false", tries, secs, tries / secs / 1e6, rows.size());
  }
}

void tabu_iteration(const Matrix& full, std::size_t n) {
  // The first n cities.
  Matrix m(n, std::vector<double>(n));
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q < n; ++q) m[p][q] = full[p][q];
  const Evaluation e = Evaluation::tsp(m);
  ProblemHandle handle(std::make_unique<ArrayProblem>(
      MoveType::simple(MoveKind::Reverse, Xoshiro128pp::from_seed(1)), e));
  // Start at the 2-opt local optimum, then make seven tabu moves so that the
  // list is full and the best moves lead back to listed states.
  SteepestDescent descent(handle, TerminationFunction::always_true(), true);
  watched_run(descent, false);
  handle.with_lock([&](Problem& p) {
    TabuList list(7);
    testing_support::PlainTabuList plain{7, {}};
    AdmissibleMoveFinder finder(8);
    std::vector<double> deltas;
    for (int k = 0; k < 7; ++k) {
      p.delta_all(deltas);
      const auto chosen = finder.find(p, p.get_move_type(), deltas, list, true);
      p.do_mov(chosen->move);
      list.push(chosen->hash);
      plain.push(chosen->hash);
    }
    std::optional<AdmissibleMove> fast, written;
    const double delta_secs = best_of(5, [&] { p.delta_all(deltas); });
    const double fast_secs = best_of(5, [&] {
      p.delta_all(deltas);
      fast = finder.find(p, p.get_move_type(), deltas, list, true);
    });
    const double written_secs = best_of(
        n > 500 ? 1 : 3, [&] { written = testing_support::written_tabu_scan(p, plain, true); });
    const bool same = fast && written && fast->move == written->move;
    std::printf(
        "tabu iteration, n = %4zu  ranked %7.3f ms (delta_all %7.3f)  plain scan %9.3f ms  "
        "(x%.0f)  %s\n",
        n, fast_secs * 1e3, delta_secs * 1e3, written_secs * 1e3, written_secs / fast_secs,
        same ? "same move" : "DIFFERENT MOVES");
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string command;
  for (int k = 0; k < argc; ++k) {
    if (k > 0) command += ' ';
    command += argv[k];
  }
  utsname u{};
  uname(&u);
  double load[1] = {0};
  if (getloadavg(load, 1) != 1) load[0] = -1;
  std::printf("command: %s\nmachine: %s %s, load average %.2f\n\n", command.c_str(), u.sysname,
              u.machine, load[0]);

  const auto points = read_coordinates(std::string(VORNIK_BENCH_DATA) + "/pr1002.coord2d.txt");
  const Matrix m = euclidean(points, points.size());
  std::printf("pr1002: %zu cities\n\n", m.size());

  std::printf("steepest descent from the identity tour to its local optimum\n");
  descent(m, MoveKind::Reverse, "descent, reverse");
  descent(m, MoveKind::Swap, "descent, swap");
  std::printf("\n");
  annealing(m);
  std::printf("\n");
  tabu_iteration(m, 200);
  tabu_iteration(m, 1000);
  return 0;
}
