// Nanoseconds per delta: ArrayProblem::delta_eval on random moves and scan()
// over the whole neighbourhood, each beside a floor loop that does only the
// formula's table reads and arithmetic on a flat array.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/point_distance.h"
#include "problem/array_problem.h"

using namespace vornik;

namespace {

// The thread's CPU time: on a shared machine the time other processes take
// does not count against either side of a comparison.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock>;
  // Thread CPU time only advances, so elapsed differences taken from this clock cannot be
  // negative.
  static constexpr bool is_steady = true;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // The cast comes before the multiplication, so the product is formed in the 64-bit rep; 2 s
    // and 5 ns become 2000000005.
    return time_point(duration(static_cast<rep>(ts.tv_sec) * 1000000000 + ts.tv_nsec));
  }
};
using Pos = std::uint32_t;

// Repeats body until 50 ms of CPU time have gone by and returns ns per unit. With 4096 units, 1000
// repetitions in 5.12e7 ns give 12.5. The body runs at least once, and its results go into sink so
// that the work cannot be optimised away.
double time_once(const std::function<double()>& body, double units, double& sink) {
  std::uint64_t reps = 0;
  const auto start = Clock::now();
  double elapsed = 0.0;
  do {
    sink += body();
    ++reps;
    elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  } while (elapsed < 5e7);
  return elapsed / (static_cast<double>(reps) * units);
}

// ns per unit of work of `ours` and of `floor` (0 when absent): the best of
// five alternating runs each, so that a busy machine slows both alike.
std::pair<double, double> time_pair(const std::function<double()>& ours,
                                    const std::function<double()>& floor, double units,
                                    double& sink) {
  // Without a floor, b keeps this maximum, which is why the return replaces it with 0.0.
  double a = std::numeric_limits<double>::max(), b = a;
  for (int run = 0; run < 5; ++run) {
    a = std::min(a, time_once(ours, units, sink));
    // An empty std::function tests false here; calling one would throw.
    if (floor) b = std::min(b, time_once(floor, units, sink));
  }
  return {a, floor ? b : 0.0};
}

// Values lie in 1 to 1000, the diagonal included. In the symmetric case an entry below the
// diagonal copies m[q][p], which is already filled because row q comes before row p.
Matrix random_matrix(std::size_t n, std::mt19937_64& rng, bool symmetric) {
  std::uniform_real_distribution<double> u(1.0, 1000.0);
  Matrix m(n, std::vector<double>(n, 0.0));
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q < n; ++q) m[p][q] = (symmetric && q < p) ? m[q][p] : u(rng);
  return m;
}

// Row-major copy: entry (p, q) lands at p * n + q, the index Floor::dd computes.
std::vector<double> flat(const Matrix& m) {
  std::vector<double> out;
  for (const auto& row : m) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// ---- floors: the formulas' reads and arithmetic, nothing else ---------------

struct Floor {
  // Row-major n * n tables d and f, and item weights w. run() refills d and f for each case, and
  // the floor closures hold this object by reference, so they see the new tables.
  std::vector<double> d, f, w;
  double cap = 0.0;
  std::size_t n = 0;

  double dd(Pos p, Pos q) const { return d[p * n + q]; }

  // Adds the edges around positions i and j after the exchange and subtracts those before it. It
  // expects i < j, and the neighbours wrap round at both ends of the array.
  double tsp_swap(const Pos* a, Pos i, Pos j) const {
    const Pos ap = a[i ? i - 1 : n - 1], an = a[j + 1 == n ? 0 : j + 1], ai = a[i], aj = a[j];
    // Adjacent positions share an edge: ap, ai, aj, an becomes ap, aj, ai, an. The general form
    // below would read a[i + 1] as aj itself and count an edge from aj to aj.
    if (j == i + 1)
      return (0.0 + dd(ap, aj) + dd(aj, ai) + dd(ai, an)) -
             (0.0 + dd(ap, ai) + dd(ai, aj) + dd(aj, an));
    const Pos ai1 = a[i + 1], aj1 = a[j - 1];
    return (0.0 + dd(ap, aj) + dd(aj, ai1) + dd(aj1, ai) + dd(ai, an)) -
           (0.0 + dd(ap, ai) + dd(ai, ai1) + dd(aj1, aj) + dd(aj, an));
  }
  // With a symmetric table the edges inside the segment keep their length when it is reversed, so
  // only the two boundary edges are read, whatever the segment's length.
  double tsp_reverse_sym(const Pos* a, Pos i, Pos j) const {
    const Pos ap = a[i ? i - 1 : n - 1], an = a[j + 1 == n ? 0 : j + 1];
    return (0.0 + dd(ap, a[j]) + dd(a[i], an)) - (0.0 + dd(ap, a[i]) + dd(a[j], an));
  }
  double tsp_reverse_asym(const Pos* a, Pos i, Pos j) const {
    double so = 0.0, sn = 0.0;
    // Direction matters here, so each inner edge is read both ways. For i = 2 and j = 5, so takes
    // the edges 2-3, 3-4, 4-5 and sn takes 5-4, 4-3, 3-2, which makes the cost grow with j - i.
    for (Pos k = 0; k < j - i; ++k) {
      so = so + dd(a[i + k], a[i + k + 1]);
      sn = sn + dd(a[j - k], a[j - k - 1]);
    }
    const Pos ap = a[i ? i - 1 : n - 1], an = a[j + 1 == n ? 0 : j + 1];
    return (sn + dd(ap, a[j]) + dd(a[i], an)) - (so + dd(ap, a[i]) + dd(a[j], an));
  }
  // O(n) change of the sum of D times F when positions i and j exchange their entries, each pair
  // counted once. With di[t] = 3, dj[t] = 7 and flows 5 and 2, the two products go from 3*5 + 7*2
  // = 29 to 3*2 + 7*5 = 41, and (7 - 3) * (5 - 2) gives the same 12.
  double qap_exchange(const Pos* a, Pos i, Pos j) const {
    const double* di = &d[i * n];
    const double* dj = &d[j * n];
    const double* fi = &f[a[i] * n];
    const double* fj = &f[a[j] * n];
    double sum = 0.0;
    for (Pos t = 0; t < n; ++t) {
      // The pair (i, j) itself keeps its product under the exchange when both tables are
      // symmetric, so it adds nothing.
      if (t == i || t == j) continue;
      sum = sum + (dj[t] - di[t]) * (fi[a[t]] - fj[a[t]]);
    }
    return sum;
  }
  // Full re-evaluation, before and after, on a scratch copy of the state.
  double empty_space(Pos* a, Pos i, Pos j) const {
    // Fills bins in the order of a and opens a new one when an item does not fit. With cap 25 and
    // weights 10, 9, 8 the first bin closes at 19 with 6 free, the second holds 8 with 17 free,
    // and the result is 23.
    auto eval = [&] {
      double sum = 0.0, fill = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        // The gap is taken before the item is added, because on overflow it is the space left in
        // the bin being closed.
        const double gap = cap - fill;
        fill = fill + w[a[k]];
        if (fill > cap) {
          sum = sum + gap;
          fill = w[a[k]];
        }
      }
      return sum + (cap - fill);
    };
    const double before = eval();
    std::swap(a[i], a[j]);
    const double after = eval();
    // Puts the state back, since the next move is evaluated against the same order.
    std::swap(a[i], a[j]);
    return after - before;
  }
};

// None marks a case without a floor loop; its floor columns and ratios print as "-".
enum class FloorKind { None, TspSwap, TspReverseSym, TspReverseAsym, QapExchange, EmptySpace };

// The matrices are borrowed from run() and must outlive the case. Both pointers are set even where
// no floor reads them, because run() flattens both for every selected case.
struct Case {
  std::string name;
  Evaluation evaluation;
  MoveKind move_kind;
  FloorKind floor;
  const Matrix* d;  // the floor's tables
  const Matrix* f;
};

// The floor's loop body is chosen once, outside the loop, and inlined.
template <class Body>
auto with_floor(FloorKind kind, Floor& fl, Body&& body)
    -> decltype(body([](Pos*, Pos, Pos) { return 0.0; })) {
  // Each branch hands body a lambda of a different type, so body is compiled once per formula and
  // no switch is left in the timed loop.
  switch (kind) {
    case FloorKind::TspSwap:
      return body([&](Pos* a, Pos i, Pos j) { return fl.tsp_swap(a, i, j); });
    case FloorKind::TspReverseSym:
      return body([&](Pos* a, Pos i, Pos j) { return fl.tsp_reverse_sym(a, i, j); });
    case FloorKind::TspReverseAsym:
      return body([&](Pos* a, Pos i, Pos j) { return fl.tsp_reverse_asym(a, i, j); });
    case FloorKind::QapExchange:
      return body([&](Pos* a, Pos i, Pos j) { return fl.qap_exchange(a, i, j); });
    case FloorKind::EmptySpace:
      return body([&](Pos* a, Pos i, Pos j) { return fl.empty_space(a, i, j); });
    case FloorKind::None:
      break;
  }
  // Reached for None; for the std::function results used in run() this is an empty function, which
  // time_pair skips.
  return {};
}

// Draws count moves before timing starts, so that random number generation is not measured. For
// kinds other than OrOpt the pairs satisfy i < j, as the floor formulas need, and n must leave at
// least two positions to draw from.
std::vector<Move> random_moves(MoveKind kind, Pos n, std::mt19937_64& rng, std::size_t count) {
  std::vector<Move> out;
  if (kind == MoveKind::OrOpt) {  // the move type's own draws: every form, valid ranges
    MoveType t = MoveType::simple(kind, Xoshiro128pp::from_seed(rng()));
    t.set_size(n);
    while (out.size() < count) out.push_back(t.get_mov());
    return out;
  }
  // Tsp moves leave position 0 out, so their pairs lie in 1 to n - 1.
  const Pos first = kind == MoveKind::Tsp ? 1 : 0;
  std::uniform_int_distribution<Pos> u(first, n - 1);
  while (out.size() < count) {
    Pos i = u(rng), j = u(rng);
    if (i == j) continue;
    out.push_back(Move{std::min(i, j), std::max(i, j)});
  }
  return out;
}

// Zero stands for "not measured" and prints as "-"; other values get two decimals.
std::string cell(double v) {
  char buf[32];
  if (v <= 0.0) return "-";
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void run(std::size_t n, const std::string& only, std::mt19937_64& rng, double& sink) {
  const Matrix dsym = random_matrix(n, rng, true), dasym = random_matrix(n, rng, false);
  const Matrix fsym = random_matrix(n, rng, true), fasym = random_matrix(n, rng, false);
  // The objective reads D above the diagonal only; the floor of an
  // asymmetric D reads that part mirrored.
  Matrix dmirror = dasym;
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q < p; ++q) dmirror[p][q] = dmirror[q][p];
  std::vector<double> w(n);
  std::uniform_real_distribution<double> u(1.0, 10.0);
  for (double& x : w) x = u(rng);
  Floor fl;
  fl.n = n;
  fl.w = w;
  // The capacity must equal the 25.0 given to the bin evaluations below, or floor and delta_eval
  // would do different work. Weights stay within 1 to 10, so a single item always fits.
  fl.cap = 25.0;

  using F = FloorKind;
  // The name is the key for the command-line filter, and "qap sym / reverse" is also compared
  // literally further down to skip its scan, so a rename has to be made in both places.
  const std::vector<Case> cases{
      {"tsp sym / swap", Evaluation::tsp(dsym), MoveKind::Swap, F::TspSwap, &dsym, &fsym},
      {"tsp sym / tsp", Evaluation::tsp(dsym), MoveKind::Tsp, F::TspSwap, &dsym, &fsym},
      {"tsp sym / reverse", Evaluation::tsp(dsym), MoveKind::Reverse, F::TspReverseSym, &dsym,
       &fsym},
      {"tsp asym / swap", Evaluation::tsp(dasym), MoveKind::Swap, F::TspSwap, &dasym, &fsym},
      {"tsp asym / reverse", Evaluation::tsp(dasym), MoveKind::Reverse, F::TspReverseAsym, &dasym,
       &fsym},
      {"tsp sym / or_opt", Evaluation::tsp(dsym), MoveKind::OrOpt, F::None, &dsym, &fsym},
      {"tsp asym / or_opt", Evaluation::tsp(dasym), MoveKind::OrOpt, F::None, &dasym, &fsym},
      {"qap sym / swap", Evaluation::qap(dsym, fsym), MoveKind::Swap, F::QapExchange, &dsym, &fsym},
      {"qap sym / reverse", Evaluation::qap(dsym, fsym), MoveKind::Reverse, F::None, &dsym, &fsym},
      {"qap asym D / swap", Evaluation::qap(dasym, fsym), MoveKind::Swap, F::QapExchange, &dmirror,
       &fsym},
      {"qap asym F / swap", Evaluation::qap(dsym, fasym), MoveKind::Swap, F::None, &dsym, &fasym},
      {"qap_full sym / swap", Evaluation::qap_full(dsym, fsym), MoveKind::Swap, F::None, &dsym,
       &fsym},
      {"qap_full asym / swap", Evaluation::qap_full(dasym, fasym), MoveKind::Swap, F::None, &dasym,
       &fasym},
      {"qap_full sym / reverse", Evaluation::qap_full(dsym, fsym), MoveKind::Reverse, F::None,
       &dsym, &fsym},
      {"empty_bins / swap", Evaluation::empty_bins(w, 25.0), MoveKind::Swap, F::None, &dsym, &fsym},
      {"empty_space / swap", Evaluation::empty_space(w, 25.0), MoveKind::Swap, F::EmptySpace, &dsym,
       &fsym},
      {"empty_space / reverse", Evaluation::empty_space(w, 25.0), MoveKind::Reverse, F::None, &dsym,
       &fsym},
      {"empty_space_exp / swap", Evaluation::empty_space_exp(w, 25.0), MoveKind::Swap, F::None,
       &dsym, &fsym},
  };

  std::printf("\nn = %zu\n", n);
  std::printf("%-24s %11s %11s %6s   %11s %11s %6s\n", "evaluation / move", "delta_eval", "floor",
              "ratio", "scan/move", "floor/move", "ratio");
  const double big = std::numeric_limits<double>::max();
  for (const Case& c : cases) {
    // The filter is a substring: an empty one selects every case, and "qap" also selects the
    // qap_full ones. A skipped case draws no moves from rng, so filtering changes the random moves
    // and tables that come later.
    if (c.name.find(only) == std::string::npos) continue;
    fl.d = flat(*c.d);
    fl.f = flat(*c.f);
    ArrayProblem problem(MoveType::simple(c.move_kind, Xoshiro128pp::from_seed(1)), c.evaluation);
    // Applies 4n random swaps, whatever the case's own move kind, so that table reads are out of
    // order. The fixed seed gives each case of one size the same shuffle.
    MoveType shuffler = MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(2));
    shuffler.set_size(static_cast<Pos>(n));
    for (std::size_t k = 0; k < 4 * n; ++k) problem.do_mov(shuffler.get_mov(), &shuffler);
    Problem& p = problem;
    // Taken after the shuffle, so the floor walks the same order as the problem. It is a separate
    // copy because the empty_space floor swaps entries in place.
    State a = problem.state();
    const MoveType& own = problem.get_move_type();

    const std::vector<Move> moves = random_moves(c.move_kind, static_cast<Pos>(n), rng, 4096);
    const double units = static_cast<double>(moves.size());
    const double count = static_cast<double>(own.move_count());
    auto delta_loop = [&] {
      double s = 0.0;
      for (const Move& m : moves) s += p.delta_eval(m);
      return s;
    };
    auto scan_loop = [&] { return p.scan(ScanRule::LastMinOrEqual, big).delta; };
    std::function<double()> floor_delta, floor_scan;
    if (c.floor != F::None) {
      // The closure copies delta but refers to moves and a, so it is valid only within this pass
      // of the loop.
      floor_delta = with_floor(c.floor, fl, [&](auto delta) -> std::function<double()> {
        return [&moves, &a, delta] {
          double s = 0.0;
          for (const Move& m : moves) s += delta(a.data(), m.i, m.j);
          return s;
        };
      });
      floor_scan = with_floor(c.floor, fl, [&](auto delta) -> std::function<double()> {
        return [&own, &a, delta, big] {
          double best = big;
          Pos best_i = 0, best_j = 0;
          own.for_each_move([&](Pos i, Pos j) {
            const double d = delta(a.data(), i, j);
            // Using <= keeps the last of equal minima: deltas 3, 1, 1 end on the second 1,
            // matching LastMinOrEqual. The test d != d holds only for NaN, which is then taken as
            // the best.
            if (d <= best || d != d) {
              best = d;
              best_i = i;
              best_j = j;
            }
          });
          // The positions are added only so that tracking them stays part of the measured work;
          // the sum has no other meaning.
          return best + best_i + best_j;
        };
      });
    }
    const auto [ns, floor_ns] = time_pair(delta_loop, floor_delta, units, sink);
    // A qap reversal costs O(segment * n): a full scan at n = 1000 would take
    // minutes.
    const bool skip_scan = c.name == "qap sym / reverse" && n >= 1000;
    // The zeros make cell and ratio print "-" for the skipped scan.
    const auto [scan_ns, scan_floor_ns] = skip_scan ? std::pair<double, double>{0.0, 0.0}
                                                    : time_pair(scan_loop, floor_scan, count, sink);
    auto ratio = [](double x, double y) { return y > 0.0 ? cell(x / y) : std::string("-"); };
    std::printf("%-24s %11s %11s %6s   %11s %11s %6s\n", c.name.c_str(), cell(ns).c_str(),
                cell(floor_ns).c_str(), ratio(ns, floor_ns).c_str(), cell(scan_ns).c_str(),
                cell(scan_floor_ns).c_str(), ratio(scan_ns, scan_floor_ns).c_str());
    std::fflush(stdout);
  }
}

// The tour over points against the matrix kind built from the same points:
// the points kind computes each distance (a square root) where the matrix
// kind reads it, so the ratio is the price of O(n) memory.
void run_points(std::size_t n, double& sink, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 10000.0);
  std::vector<double> points(2 * n);
  for (double& c : points) c = u(rng);
  const Evaluation by_points = Evaluation::tsp_coords(PointRule::Euclidean, points);
  const Evaluation by_table = Evaluation::tsp(point_distance_matrix(PointRule::Euclidean, points));
  std::printf("\nn = %zu, tour over points vs the matrix of the same points\n", n);
  std::printf("%-24s %11s %11s %6s   %11s %11s %6s\n", "move", "delta_eval", "matrix", "ratio",
              "scan/move", "matrix/move", "ratio");
  const double big = std::numeric_limits<double>::max();
  for (MoveKind kind : {MoveKind::Swap, MoveKind::Reverse}) {
    ArrayProblem pp(MoveType::simple(kind, Xoshiro128pp::from_seed(1)), by_points);
    ArrayProblem pt(MoveType::simple(kind, Xoshiro128pp::from_seed(1)), by_table);
    MoveType shuffler = MoveType::simple(MoveKind::Swap, Xoshiro128pp::from_seed(2));
    shuffler.set_size(static_cast<Pos>(n));
    // Each move is drawn once and applied to both problems, so they hold the same tour and their
    // times differ only by how distances are obtained.
    for (std::size_t k = 0; k < 4 * n; ++k) {
      const Move m = shuffler.get_mov();
      pp.do_mov(m, &shuffler);
      pt.do_mov(m, &shuffler);
    }
    const std::vector<Move> moves = random_moves(kind, static_cast<Pos>(n), rng, 4096);
    auto deltas = [&moves](Problem& p) {
      return [&moves, &p] {
        double s = 0.0;
        for (const Move& m : moves) s += p.delta_eval(m);
        return s;
      };
    };
    auto scan = [big](Problem& p) {
      return [&p, big] { return p.scan(ScanRule::LastMinOrEqual, big).delta; };
    };
    const double units = static_cast<double>(moves.size());
    const double count = static_cast<double>(pp.get_move_type().move_count());
    // The matrix variant takes the place of the floor, so a ratio above 1 means that computing
    // distances costs more than reading them.
    const auto [ns, table_ns] = time_pair(deltas(pp), deltas(pt), units, sink);
    const auto [scan_ns, table_scan_ns] = time_pair(scan(pp), scan(pt), count, sink);
    std::printf("%-24s %11s %11s %6s   %11s %11s %6s\n",
                kind == MoveKind::Swap ? "swap" : "reverse", cell(ns).c_str(),
                cell(table_ns).c_str(), cell(ns / table_ns).c_str(), cell(scan_ns).c_str(),
                cell(table_scan_ns).c_str(), cell(scan_ns / table_scan_ns).c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string command;
  for (int k = 0; k < argc; ++k) {
    if (k > 0) command += ' ';
    command += argv[k];
  }
  std::printf("command: %s\n", command.c_str());
  std::printf(
      "ns (thread CPU time) per delta_eval (random moves, through Problem&) and per move of "
      "scan()\n");
  // The fixed seed repeats the same tables and moves for the same arguments; the stream carries on
  // from one size to the next.
  std::mt19937_64 rng(12345);
  double sink = 0.0;
  // Optional arguments: a case-name filter ("tsp sym") and one size.
  const std::string only = argc > 1 ? argv[1] : "";
  std::vector<std::size_t> sizes{100, 1000};
  if (argc > 2) sizes = {std::stoul(argv[2])};
  for (std::size_t n : sizes) run(n, only, rng, sink);
  // The same substring filter applies: "tsp" includes this part, "tsp sym" does not. The default
  // sizes add 4000, where the matrix takes 128 MB against 64 KB for the points.
  if (std::string("tsp points").find(only) != std::string::npos || only == "points")
    for (std::size_t n : argc > 2 ? sizes : std::vector<std::size_t>{100, 1000, 4000})
      run_points(n, sink, rng);
  // Printing sink makes the timed results observable. Its value depends on how many repetitions
  // fitted into the time, so it differs between runs.
  std::printf("\n(checksum %g)\n", sink);
  return 0;
}
