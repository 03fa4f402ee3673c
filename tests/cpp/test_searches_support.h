// Fixtures shared by the search tests: problem builders, a problem that
// records the calls a search makes, random instances, and a NaN-aware
// comparison of run-log values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/handle.h"
#include "local_search/local_search.h"
#include "local_search/run_control.h"
#include "problem/array_problem.h"
#include "problem/evaluation.h"
#include "problem/move.h"
#include "problem/problem.h"

namespace vornik::testing_support {

// The fixed default seed makes the random moves repeatable from one test run to the next.
inline MoveType simple(MoveKind kind, std::uint64_t seed = 1) {
  return MoveType::simple(kind, Xoshiro128pp::from_seed(seed));
}

inline MoveType multi(std::vector<MoveType> members) {
  // The weights are sized before members is moved from, since its count cannot be relied on
  // afterwards. Equal weights prefer no member over another.
  std::vector<double> weights(members.size(), 1.0);
  return MoveType::multi_neighbor(std::move(members), std::move(weights));
}

// The evaluation is taken by const reference, so a test can use one evaluation for the handle, the
// reference problem and hash_after_moves().
inline ProblemHandle make_problem(const MoveType& move_type, const Evaluation& evaluation) {
  return ProblemHandle(std::make_unique<ArrayProblem>(move_type, evaluation));
}

inline ProblemHandle make_problem(MoveKind kind, const Evaluation& evaluation,
                                  std::uint64_t seed = 1) {
  return make_problem(simple(kind, seed), evaluation);
}

// T must derive from LocalSearch: the pointer is converted to the base type, and ownership passes
// to the handle.
template <class T>
LocalSearchHandle make_search(std::unique_ptr<T> search) {
  return LocalSearchHandle(std::unique_ptr<LocalSearch>(std::move(search)));
}

// Asks the problem itself for its present value, which lets a test check the value a search has
// carried forward in its rows.
inline double eval_of(const ProblemHandle& p) {
  return p.with_lock([](Problem& q) { return q.eval(); });
}
inline std::uint64_t hash_of(const ProblemHandle& p) {
  return p.with_lock([](Problem& q) { return q.hash(); });
}

// The fingerprint of the start state after the given moves.
inline std::uint64_t hash_after_moves(MoveKind kind, const Evaluation& e, std::vector<Move> moves) {
  // Replays the moves on a problem of its own, so the one under test is not touched. An empty list
  // gives the hash of the start state. The comparison relies on the hash depending on the state
  // and not on the object.
  ArrayProblem p(simple(kind), e);
  for (Move m : moves) p.do_mov(m);
  return p.hash();
}

// Equal as values, with NaN equal to NaN.
inline bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The predictable part of a log record. Elapsed time is left out because it differs from run to
// run; elapsed_never_decreases() checks it separately.
struct Row {
  double best;
  double current;
  std::uint64_t iteration;
};

inline std::vector<Row> rows_of(const RunLog& log) {
  std::vector<Row> out;
  for (const auto& r : log) out.push_back({r.best_value, r.current_value, r.iteration});
  return out;
}

// Feeds the failure message of rows_equal(). The text shows six decimals, so rows that differ by
// less look alike here although the comparison tells them apart.
inline std::string describe(const std::vector<Row>& rows) {
  std::string s;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "(" + string.
  for (const auto& r : rows) {
    s += '(';
    s += std::to_string(r.best) + ", " + std::to_string(r.current) + ", ";
    s += std::to_string(r.iteration) + ") ";
  }
  return s;
}

inline ::testing::AssertionResult rows_equal(const std::vector<Row>& got,
                                             const std::vector<Row>& want) {
  // Sizes are compared first and ok is tested before each access, so neither vector is read past
  // its end. Values must match without tolerance, so expected rows have to be summed in the same
  // order as the search sums them.
  bool ok = got.size() == want.size();
  for (std::size_t k = 0; ok && k < got.size(); ++k)
    ok = same_value(got[k].best, want[k].best) && same_value(got[k].current, want[k].current) &&
         got[k].iteration == want[k].iteration;
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << describe(got) << "\nwant " << describe(want);
}

// Equal times are accepted, since neighbouring rows can fall within one clock tick. A log of zero
// or one row passes.
inline ::testing::AssertionResult elapsed_never_decreases(const RunLog& log) {
  for (std::size_t k = 1; k < log.size(); ++k)
    if (log[k].elapsed_ns < log[k - 1].elapsed_ns)
      return ::testing::AssertionFailure() << "elapsed time falls at row " << k;
  return ::testing::AssertionSuccess();
}

// Symmetric 5-city tour: the identity has length 25.
inline Evaluation five_cities() {
  // The start length is 3 + 4 + 5 + 6 + 7, the last term being the way back from city 4 to city 0.
  return Evaluation::tsp(
      {{0, 3, 4, 2, 7}, {3, 0, 4, 6, 3}, {4, 4, 0, 5, 8}, {2, 6, 5, 0, 6}, {7, 3, 8, 6, 0}});
}

// Four cities, all one apart except cities 0 and 1 (`far` apart). The start
// tour has length far + 3; exactly the swaps (0, 3) and (1, 2) separate 0
// and 1, both with delta 1 - far.
inline Evaluation tied_square(double far) {
  // A tour of four cities has four edges: it costs far + 3 if 0 and 1 are neighbours and 4
  // otherwise. With far = 5 the two separating swaps go from 8 to 4, and the other four swaps
  // change nothing.
  return Evaluation::tsp({{0, far, 1, 1}, {far, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}});
}

// A 3-city tour whose only tsp-kind move (1, 2) toggles between length 3 and 13.
inline Evaluation toggle_tour() { return Evaluation::tsp({{0, 1, 5}, {5, 0, 1}, {1, 3, 0}}); }

// A random tour table with small integer distances (ties are frequent) and,
// when `nan_share` > 0, some NaN entries.
inline Evaluation random_tour(std::mt19937_64& rng, std::uint32_t n, bool symmetric,
                              double nan_share, int max_distance = 4) {
  std::uniform_int_distribution<int> dist(0, max_distance);
  std::bernoulli_distribution nan(nan_share);
  Matrix d(n, std::vector<double>(n, 0.0));
  for (std::uint32_t p = 0; p < n; ++p)
    for (std::uint32_t q = 0; q < n; ++q) {
      // The diagonal stays 0. A symmetric table draws only the upper half and mirrors it, so both
      // directions of a pair agree, NaN included.
      if (p == q || (symmetric && q < p)) continue;
      // With nan_share at 0 the short circuit skips the NaN draw and spends no random number on
      // it. A NaN entry in turn takes no distance draw.
      const double v = nan_share > 0 && nan(rng) ? std::nan("") : dist(rng);
      d[p][q] = v;
      if (symmetric) d[q][p] = v;
    }
  return Evaluation::tsp(std::move(d));
}

inline Evaluation random_qap(std::mt19937_64& rng, std::uint32_t n) {
  std::uniform_int_distribution<int> dist(0, 3);
  Matrix d(n, std::vector<double>(n, 0.0)), f(n, std::vector<double>(n, 0.0));
  for (std::uint32_t p = 0; p < n; ++p)
    for (std::uint32_t q = p + 1; q < n; ++q) {
      // A single draw fills both halves, which keeps each matrix symmetric. Values from 0 to 3
      // make equal deltas likely and so exercise the tie rule.
      d[p][q] = d[q][p] = dist(rng);
      f[p][q] = f[q][p] = dist(rng);
    }
  return Evaluation::qap(std::move(d), std::move(f));
}

inline Evaluation random_bins(std::mt19937_64& rng, std::uint32_t n) {
  std::uniform_int_distribution<int> dist(1, 6);
  std::vector<double> w(n);
  // Weights lie between 1 and 6, so none is zero and equal weights are common.
  for (auto& x : w) x = dist(rng);
  return Evaluation::empty_space_exp(std::move(w), 10);
}

// Forwards to an ArrayProblem and writes the name of every call into a log
// the test keeps, so that the order of a search's calls can be checked.
class RecordingProblem final : public Problem {
 public:
  // Takes over the inner problem but shares the call list, so a test can still read the list once
  // the problem sits behind a handle.
  RecordingProblem(std::unique_ptr<Problem> inner, std::shared_ptr<std::vector<std::string>> calls)
      : inner_(std::move(inner)), calls_(std::move(calls)) {}

  Move get_mov() override {
    note("get_mov");
    return inner_->get_mov();
  }
  std::vector<Move> get_all_mov() const override {
    note("get_all_mov");
    return inner_->get_all_mov();
  }
  void do_mov(Move m, const MoveType* t) override {
    note("do_mov");
    inner_->do_mov(m, t);
  }
  double delta_eval(Move m, const MoveType* t) override {
    note("delta_eval");
    return inner_->delta_eval(m, t);
  }
  double eval() const override {
    note("eval");
    return inner_->eval();
  }
  void reset() override {
    note("reset");
    inner_->reset();
  }
  void set_best() override {
    note("set_best");
    inner_->set_best();
  }
  std::uint64_t hash() const override {
    note("hash");
    return inner_->hash();
  }
  // Not noted: this getter, size() and the two state readers stay out of the log, so expected call
  // lists need not mention them.
  const MoveType& get_move_type() const override { return inner_->get_move_type(); }
  void set_move_type(MoveType m) override {
    note("set_move_type");
    inner_->set_move_type(std::move(m));
  }
  void set_eval_type(Evaluation e) override {
    note("set_eval_type");
    inner_->set_eval_type(std::move(e));
  }
  void set_seed(std::uint64_t seed) override {
    // The argument is part of the entry, so count_of() with the bare name does not match it.
    note("set_seed " + std::to_string(seed));
    inner_->set_seed(seed);
  }
  // One entry covers the whole scan. Calls the inner problem makes on itself do not pass through
  // this wrapper and leave no entries.
  ScanResult scan(ScanRule rule, double initial, const MoveType* t, RowHook rows) override {
    note("scan");
    return inner_->scan(rule, initial, t, rows);
  }
  void delta_all(std::vector<double>& out, RowHook rows) override {
    note("delta_all");
    inner_->delta_all(out, rows);
  }
  std::uint64_t hash_after(Move m) override {
    note("hash_after");
    return inner_->hash_after(m);
  }
  std::uint32_t size() const override { return inner_->size(); }
  const State& state() const override { return inner_->state(); }
  const State& best_state() const override { return inner_->best_state(); }
  void set_state(State state) override {
    note("set_state");
    inner_->set_state(std::move(state));
  }

 private:
  // Const, so that const calls such as eval() can be noted too: it changes the list behind the
  // pointer, not the pointer.
  void note(const std::string& what) const { calls_->push_back(what); }
  std::unique_ptr<Problem> inner_;
  std::shared_ptr<std::vector<std::string>> calls_;
};

// calls points to the list that the problem in handle writes to, so entries appear in it as the
// search runs.
struct Recorded {
  ProblemHandle handle;
  std::shared_ptr<std::vector<std::string>> calls;
};

inline Recorded recorded_problem(const MoveType& move_type, const Evaluation& evaluation) {
  auto calls = std::make_shared<std::vector<std::string>>();
  auto inner = std::make_unique<ArrayProblem>(move_type, evaluation);
  // The pointer is copied, not moved, into the wrapper, so the one returned still refers to the
  // same list.
  return {ProblemHandle(std::make_unique<RecordingProblem>(std::move(inner), calls)), calls};
}

inline std::size_t count_of(const std::vector<std::string>& calls, const std::string& name) {
  std::size_t n = 0;
  // The comparison yields a bool, which adds 1 for an exact match and 0 otherwise.
  for (const auto& c : calls) n += c == name;
  return n;
}

}  // namespace vornik::testing_support
