// A run stopped or watched through its RunControl, and handles shared by
// threads: waiting, refusing re-entry, refusing waits that could deadlock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/lock_wait.h"
#include "experiment/benchmark.h"
#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/robust_tabu_search/robust_tabu_search.h"
#include "local_search/simulated_annealing/simulated_annealing.h"
#include "local_search/steepest_descent/steepest_descent.h"
#include "local_search/tabu_search/tabu_search.h"
#include "local_search/vns/variable_neighborhood.h"
#include "problem/array_problem.h"
#include "test_searches_support.h"
#include "tour/neighbor_lists.h"

namespace vornik {
namespace {

using namespace testing_support;
using TF = TerminationFunction;
using std::chrono::milliseconds;

// Counts calls; the check throws Cancellation once `checks_before_stop` have
// passed (never when negative), the progress report records every row.
struct Recorder final : RunObserver {
  int checks_before_stop = -1;
  int checks = 0;
  RunLog reports;
  void check() override {
    if (checks_before_stop >= 0 && checks++ >= checks_before_stop) throw Cancellation();
  }
  void progress(const RunLogEntry& row) override { reports.push_back(row); }
};

RunControl::Timing every(milliseconds check, milliseconds progress) {
  RunControl::Timing t;
  t.first_check = t.check_every = check;
  t.progress_every = progress;
  return t;
}

Evaluation cities(std::uint32_t n, std::uint64_t seed = 4) {
  std::mt19937_64 rng(seed);
  return random_tour(rng, n, true, 0.0, 1000);
}

// Each search, unbounded unless stopped (annealing, tabu) or bounded by its
// local optimum (descent, vns), on a problem of n cities.
struct Case {
  const char* name;
  LocalSearchHandle (*make)(const ProblemHandle&, const TF&);
};

const Case kCases[] = {
    {"annealing",
     [](const ProblemHandle& p, const TF& t) {
       return make_search(std::make_unique<SimulatedAnnealing>(p, t, true, 50, 0.99, 1000));
     }},
    {"tabu", [](const ProblemHandle& p,
                const TF& t) { return make_search(std::make_unique<TabuSearch>(p, t, true, 7)); }},
    {"descent",
     [](const ProblemHandle& p, const TF& t) {
       return make_search(std::make_unique<SteepestDescent>(p, t, true));
     }},
    {"vns",
     [](const ProblemHandle& p, const TF& t) {
       return make_search(std::make_unique<VariableNeighborhood>(p, t, true));
     }},
    {"robust tabu",
     [](const ProblemHandle& p, const TF& t) {
       return make_search(
           std::make_unique<RobustTabuSearch>(p, t, true, std::uint64_t{1}, RobustTabuSettings{}));
     }},
    {"iterated local search",
     [](const ProblemHandle& p, const TF& t) {
       return make_search(std::make_unique<IteratedLocalSearch>(p, t, true, std::uint64_t{1}));
     }},
};

TEST(RunControl, CancelledRunKeepsItsStateAndBreaksNothing) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Big enough that descent and vns are still improving after 2 ms. The
    // iterated local search hears checks while it builds its candidate
    // lists too: they are built beforehand, so that the checks fall in its
    // descent.
    const Evaluation tour = cities(400);
    if (std::string(c.name) == "iterated local search")
      (void)candidate_lists(tour, IteratedLocalSearchOptions{}.candidates,
                            IteratedLocalSearchOptions{}.neighbors);
    const ProblemHandle p = make_problem(MoveKind::Reverse, tour);
    const double start = eval_of(p);
    const LocalSearchHandle s = c.make(p, TF::always_true());
    Recorder stop_at_second_check;
    stop_at_second_check.checks_before_stop = 1;
    RunControl control(stop_at_second_check, every(milliseconds(1), milliseconds(0)));
    EXPECT_THROW(s.with_lock([&](LocalSearch& x) { return x.run(true, control); }), Cancellation);
    EXPECT_FALSE(s.broken());
    EXPECT_FALSE(p.broken());
    // The state reached stays, and so does the best state recorded.
    p.with_lock([&](Problem& q) {
      std::vector<std::uint32_t> identity(400);
      std::iota(identity.begin(), identity.end(), 0u);
      const auto& array = static_cast<const ArrayProblem&>(q);
      EXPECT_NE(array.state(), identity);
      EXPECT_NE(array.best_state(), identity);
      if (std::string(c.name) != "annealing" && std::string(c.name) != "robust tabu") {
        EXPECT_LT(q.eval(), start);
      }
    });
    // And the search runs again.
    s.with_lock([](LocalSearch& x) { x.set_termination(TF::max_iterations(2)); });
    RunControl unwatched;
    EXPECT_GE(s.with_lock([&](LocalSearch& x) { return x.run(false, unwatched); }).size(), 1u);
  }
}

// A check that falls due inside a scan taking far longer than the check
// interval (a qap neighbourhood of n = 400: tens of ms) stops the run within
// that scan, between two rows, before any move: the searches that rate whole
// neighbourhoods tick between rows, not only between iterations.
TEST(RunControl, CheckDueInsideOneLongScanStopsTheRunBeforeItsFirstMove) {
  std::mt19937_64 rng(11);
  const Evaluation qap = random_qap(rng, 400);
  for (const Case& c : kCases) {
    const std::string name = c.name;
    if (name == "annealing" || name == "robust tabu") continue;  // no scans
    SCOPED_TRACE(name);
    const ProblemHandle p = make_problem(MoveKind::Swap, qap);
    const std::uint64_t start = hash_of(p);
    const LocalSearchHandle s = c.make(p, TF::always_true());
    Recorder stop_at_first_check;
    stop_at_first_check.checks_before_stop = 0;
    RunControl control(stop_at_first_check, every(milliseconds(1), milliseconds(0)));
    EXPECT_THROW(s.with_lock([&](LocalSearch& x) { return x.run(false, control); }), Cancellation);
    EXPECT_EQ(hash_of(p), start);
    EXPECT_FALSE(p.broken());
  }
}

TEST(RowHook, CalledAfterEachFirstPositionAndMayStopTheScan) {
  std::mt19937_64 rng(3);
  const Evaluation tour = random_tour(rng, 12, true, 0.0, 100);
  struct Kind {
    MoveKind kind;
    int rows;  // first positions: tsp moves never start at 0
  };
  for (const Kind k : {Kind{MoveKind::Swap, 11}, Kind{MoveKind::Tsp, 10},
                       Kind{MoveKind::Reverse, 11}, Kind{MoveKind::OrOpt, 11}}) {
    SCOPED_TRACE(static_cast<int>(k.kind));
    ArrayProblem p(simple(k.kind), tour);
    int rows = 0;
    auto count = [&] { ++rows; };
    std::vector<double> deltas;
    p.delta_all(deltas, RowHook(count));
    EXPECT_EQ(rows, k.rows);
    rows = 0;
    p.scan(ScanRule::FirstStrictMin, 0.0, nullptr, RowHook(count));
    EXPECT_EQ(rows, k.rows);
    // A throw from the hook leaves the scan, and the state as it was.
    const State before = p.state();
    auto stop = [] { throw Cancellation(); };
    EXPECT_THROW(p.scan(ScanRule::FirstStrictMin, 0.0, nullptr, RowHook(stop)), Cancellation);
    EXPECT_EQ(p.state(), before);
  }
}

// A check due as the run begins stops it before its first iteration. Most
// searches have recorded the start as their best by then; annealing and
// robust tabu search build their frame first, so the earlier best stays.
TEST(RunControl, CheckAtTheStartSeesTheStartRecordedAsBestOrNot) {
  const std::pair<const char*, bool> start_is_best[] = {
      {"annealing", false}, {"tabu", true},         {"descent", true},
      {"vns", true},        {"robust tabu", false}, {"iterated local search", true}};
  ASSERT_EQ(std::size(start_is_best), std::size(kCases));
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    SCOPED_TRACE(c.name);
    ASSERT_STREQ(start_is_best[k].first, c.name);
    const ProblemHandle p = make_problem(MoveKind::Reverse, cities(30));
    // The best recorded is the identity tour; the state is one move away.
    const State earlier_best = p.with_lock([](Problem& q) { return q.best_state(); });
    p.with_lock([](Problem& q) { q.do_mov(Move{3, 9}); });
    const State start = p.with_lock([](Problem& q) { return q.state(); });
    ASSERT_NE(start, earlier_best);
    const LocalSearchHandle s = c.make(p, TF::always_true());
    Recorder stop_at_once;
    stop_at_once.checks_before_stop = 0;
    RunControl control(stop_at_once, every(milliseconds(1), milliseconds(0)));
    std::this_thread::sleep_for(milliseconds(2));  // the first check is due
    EXPECT_THROW(s.with_lock([&](LocalSearch& x) { return x.run(true, control); }), Cancellation);
    p.with_lock([&](Problem& q) {
      EXPECT_EQ(q.state(), start);
      EXPECT_EQ(q.best_state(), start_is_best[k].second ? start : earlier_best);
    });
  }
}

TEST(RunControl, ProgressHearsLatestFiguresThenTheFinalRow) {
  const ProblemHandle p = make_problem(MoveKind::Reverse, cities(60));
  const LocalSearchHandle s = kCases[0].make(p, TF::max_iterations(3000000));
  Recorder recorder;
  RunControl control(recorder, every(milliseconds(0), milliseconds(5)));
  const RunLog rows = s.with_lock([&](LocalSearch& x) { return x.run(false, control); });
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_GE(recorder.reports.size(), 2u);
  const RunLogEntry& last = recorder.reports.back();
  EXPECT_EQ(last.iteration, rows[0].iteration);
  EXPECT_EQ(last.best_value, rows[0].best_value);
  EXPECT_EQ(last.elapsed_ns, rows[0].elapsed_ns);
  for (std::size_t k = 1; k < recorder.reports.size(); ++k) {
    EXPECT_GE(recorder.reports[k].elapsed_ns, recorder.reports[k - 1].elapsed_ns);
    EXPECT_GE(recorder.reports[k].iteration, recorder.reports[k - 1].iteration);
  }
}

TEST(RunControl, UnwatchedControlNeverCalls) {
  // A default control is what C++ callers get: nothing to call, no clock.
  const ProblemHandle p = make_problem(MoveKind::Swap, cities(12));
  RunControl unwatched;
  const RunLog rows = kCases[0].make(p, TF::max_iterations(100000)).with_lock([&](LocalSearch& x) {
    return x.run(false, unwatched);
  });
  EXPECT_EQ(rows.back().iteration, 100000u);
}

TEST(RunControl, BenchmarkChecksBetweenRunsOfZeroIterations) {
  // Runs that end before their first tick still reach the check at their start.
  const ProblemHandle p = make_problem(MoveKind::Swap, cities(8));
  const LocalSearchHandle s = kCases[2].make(p, TF::max_iterations(0));
  Recorder stop;
  stop.checks_before_stop = 0;
  RunControl::Timing t;
  t.first_check = std::chrono::nanoseconds(1);
  t.check_every = std::chrono::nanoseconds(1);
  RunControl due(stop, t);
  std::this_thread::sleep_for(milliseconds(1));
  EXPECT_THROW(benchmark({s}, {p}, std::nullopt, 1000, std::nullopt, true, due), Cancellation);
  EXPECT_FALSE(s.broken());
  EXPECT_FALSE(p.broken());
}

// --- handles shared by threads ---------------------------------------------

TEST(HandleThreads, ReentryIsRefusedWithTheSameFailure) {
  const ProblemHandle p = make_problem(MoveKind::Swap, cities(5));
  try {
    p.with_lock([&](Problem&) { p.with_lock([](Problem&) {}); });
    FAIL() << "re-entry accepted";
  } catch (const InternalFailure& e) {
    EXPECT_STREQ(e.what(), "object is already in use by this operation");
  }
  // Refused before anything changed: the lock it passed through stays whole.
  EXPECT_FALSE(p.broken());
  // Likewise through another handle: a search whose problem is already held.
  const LocalSearchHandle s = kCases[2].make(p, TF::always_true());
  p.with_lock([&](Problem&) {
    EXPECT_THROW(s.with_lock([](LocalSearch& x) {
      RunControl unwatched;
      return x.run(true, unwatched);
    }),
                 ReentryRefusal);
  });
  EXPECT_FALSE(s.broken());
  EXPECT_FALSE(p.broken());
}

TEST(HandleThreads, SecondThreadWaitsForTheFirst) {
  const ProblemHandle p = make_problem(MoveKind::Swap, cities(5));
  std::atomic<bool> inside{false};
  std::atomic<bool> second_done{false};
  std::thread first([&] {
    p.with_lock([&](Problem&) {
      inside = true;
      std::this_thread::sleep_for(milliseconds(50));
      EXPECT_FALSE(second_done.load());
    });
  });
  while (!inside) std::this_thread::yield();
  p.with_lock([](Problem&) {});  // waits, no failure
  second_done = true;
  first.join();
  EXPECT_FALSE(p.broken());
}

TEST(HandleThreads, WaitThatCouldCloseACycleIsRefused) {
  // Thread A holds problem 1 and wants problem 2, which thread B holds: A
  // may not wait (B could want problem 1 next), so A is refused, and nothing
  // breaks. A search is refused likewise to a thread holding a problem.
  const ProblemHandle p1 = make_problem(MoveKind::Swap, cities(5));
  const ProblemHandle p2 = make_problem(MoveKind::Swap, cities(5));
  const LocalSearchHandle s2 = kCases[2].make(p2, TF::always_true());
  std::atomic<int> stage{0};
  std::thread b([&] {
    s2.with_lock([&](LocalSearch&) {
      p2.with_lock([&](Problem&) {
        stage = 1;
        while (stage != 2) std::this_thread::yield();
      });
    });
  });
  while (stage != 1) std::this_thread::yield();
  p1.with_lock([&](Problem&) {
    EXPECT_THROW(p2.with_lock([](Problem&) {}), LockOrderRefusal);
    EXPECT_THROW(s2.with_lock([](LocalSearch&) {}), LockOrderRefusal);
  });
  stage = 2;
  b.join();
  EXPECT_FALSE(p1.broken());
  EXPECT_FALSE(p2.broken());
  EXPECT_FALSE(s2.broken());
}

TEST(HandleThreads, ThreadsSharingProblemsFinishEveryRun) {
  // Four threads on two problems, each problem run by two threads' own
  // descents and by one tabu search that all four threads share: every run
  // completes and nothing breaks.
  const ProblemHandle p1 = make_problem(MoveKind::Reverse, cities(40, 1));
  const ProblemHandle p2 = make_problem(MoveKind::Reverse, cities(40, 2));
  const LocalSearchHandle shared = kCases[1].make(p1, TF::max_iterations(20));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      const ProblemHandle& p = k % 2 == 0 ? p1 : p2;
      const LocalSearchHandle d = kCases[2].make(p, TF::always_true());
      for (int r = 0; r < 20; ++r) {
        try {
          RunControl unwatched;
          shared.with_lock([&](LocalSearch& x) {
            if (r % 5 == 0) x.set_problem(r % 2 == 0 ? p1 : p2);
            return x.run(r % 2 == 0, unwatched);
          });
          d.with_lock([&](LocalSearch& x) { return x.run(true, unwatched); });
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(p1.broken());
  EXPECT_FALSE(p2.broken());
}

// A problem held by another thread until let go (or the end of the scope).
class HeldElsewhere {
 public:
  explicit HeldElsewhere(const ProblemHandle& p)
      : thread_([this, p] {
          p.with_lock([&](Problem&) {
            inside_ = true;
            while (!release_) std::this_thread::yield();
          });
        }) {
    while (!inside_) std::this_thread::yield();
  }
  ~HeldElsewhere() { let_go(); }
  void let_go() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> inside_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

// Hooks that count their calls and end the wait at the third look.
std::atomic<int> g_looks{0};
void* count_before() { return &g_looks; }
bool third_look_interrupts(void* token) {
  return static_cast<std::atomic<int>*>(token)->fetch_add(1) + 1 >= 3;
}
void nothing_after(void*) {}
const LockWaitHooks kInterruptingHooks{count_before, third_look_interrupts, nothing_after};

TEST(HandleThreads, HookEndsAWaitWithCancellationAndBreaksNothing) {
  const ProblemHandle p = make_problem(MoveKind::Swap, cities(5));
  HeldElsewhere holder(p);
  install_lock_wait_hooks(&kInterruptingHooks);
  g_looks = 0;
  EXPECT_THROW(p.with_lock([](Problem&) {}), Cancellation);
  install_lock_wait_hooks(nullptr);
  EXPECT_EQ(g_looks.load(), 3);  // looked every few milliseconds until told
  holder.let_go();
  EXPECT_FALSE(p.broken());
  p.with_lock([](Problem&) {});  // and it can be had again
}

TEST(HandleThreads, ForkedChildRefusesALockAParentThreadHeld) {
  const ProblemHandle p = make_problem(MoveKind::Swap, cities(5));
  HeldElsewhere holder(p);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 1;
    try {
      p.with_lock([](Problem&) {});
    } catch (const LockOrderRefusal& e) {
      code = std::string(e.what()).find("forked") != std::string::npos ? 0 : 2;
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  holder.let_go();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(p.broken());
}

}  // namespace
}  // namespace vornik
