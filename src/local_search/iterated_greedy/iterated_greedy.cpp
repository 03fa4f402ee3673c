#include "local_search/iterated_greedy/iterated_greedy.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "local_search/run_frame.h"
#include "problem/or_opt_move.h"

namespace vornik {
namespace {

using Pos = std::uint32_t;

// The one-element or-opt move that takes the element at p to position q.
Move insertion(Pos p, Pos q) {
  return q < p ? or_opt::encode(q, p, or_opt::form_of(1, true, false))
               : or_opt::encode(p, q, or_opt::form_of(1, false, false));
}

struct Insertion {
  Pos to;
  double delta;
};

class GreedyRun {
 public:
  GreedyRun(Problem& problem, const IteratedGreedyOptions& options, Xoshiro128pp& random,
            TerminationFunction& termination, RunFrame& frame, bool minimize)
      : problem_(problem),
        options_(options),
        random_(random),
        termination_(termination),
        frame_(frame),
        minimize_(minimize),
        n_(problem.size()),
        moves_(MoveType::simple(MoveKind::OrOpt, Xoshiro128pp{})) {
    if (n_ > (Pos{1} << or_opt::kPositionBits))
      throw InternalFailure("iterated greedy handles at most 2^28 elements");
    moves_.set_size(n_);
    order_.resize(n_);
    for (Pos e = 0; e < n_; ++e) order_[e] = e;
  }

  RunLog run() {
    current_ = best_ = frame_.start();
    // Kept results may drift along plateaus (an equal value is kept) and a
    // worse one may be kept too: the problem ends on its best state, also
    // when the run is interrupted.
    try {
      iterate();
    } catch (...) {
      // Stopped inside an iteration: the state reached is kept when it is
      // better than the best, as its value adds up the deltas of its moves.
      if (better(reached_, best_)) problem_.set_best();
      end_on_best();
      throw;
    }
    end_on_best();
    return frame_.finish(best_, best_, iteration_);
  }

 private:
  // Written so that a NaN never counts as better.
  bool better(double a, double b) const { return minimize_ ? a < b : a > b; }

  void tick() { frame_.tick(best_, current_, iteration_); }

  void end_on_best() { problem_.set_state(State(problem_.best_state())); }

  void iterate() {
    if (n_ < 2) return;  // no element can move
    const Pos removed = std::min<Pos>(options_.destruction, n_ - 1);
    // The first iteration is the descent from the start, as in iterated
    // local search; without descents it is a first destruction.
    bool descended = !options_.local_search;
    for (;;) {
      if (!termination_.keep_running()) break;
      applied_.clear();
      reached_ = current_;
      if (descended) rebuild(removed);
      if (options_.local_search) descend();
      descended = true;
      // Summed afresh, so that no rounding of the deltas builds up over a
      // long run and every logged value is the value of a state.
      const double candidate = problem_.eval();
      if (keeps(candidate)) {
        current_ = candidate;
        if (better(current_, best_)) {
          best_ = current_;
          problem_.set_best();
          frame_.write(best_, current_, iteration_);
        }
      } else {
        for (auto it = applied_.rbegin(); it != applied_.rend(); ++it)
          problem_.do_mov(moves_.inverse(*it), &moves_);
      }
      reached_ = current_;
      termination_.check_new_variable(candidate);
      termination_.iteration_done();
      ++iteration_;
      tick();
    }
  }

  // No worse is kept; worse by w with probability e^(-w / temperature). A
  // NaN candidate is never kept, and anything replaces a NaN current.
  bool keeps(double candidate) {
    if (std::isnan(current_)) return true;
    if (std::isnan(candidate)) return false;
    if (!better(current_, candidate)) return true;
    const double worsening = minimize_ ? candidate - current_ : current_ - candidate;
    const double draw = static_cast<double>(random_.next()) * 0x1p-32;
    return draw < std::exp(-worsening / options_.temperature);
  }

  void apply(Move m, double delta) {
    problem_.do_mov(m, &moves_);
    applied_.push_back(m);
    reached_ += delta;
  }

  // The first of the best places in lo..hi for the element at p, which
  // includes p itself at delta 0; a place whose delta is NaN is never taken.
  Insertion best_insertion(Pos p, Pos lo, Pos hi) {
    Insertion best{p, 0.0};
    bool first = true;
    for (Pos q = lo; q <= hi; ++q) {
      const double delta = q == p ? 0.0 : problem_.delta_eval(insertion(p, q), &moves_);
      if (std::isnan(delta)) continue;
      if (first || better(delta, best.delta)) {
        best = Insertion{q, delta};
        first = false;
      }
    }
    return best;
  }

  // Takes `removed` random elements to the end of the state, in the order
  // drawn, and puts each back at its best place among the elements before
  // it: the state itself stays whole, the elements not yet back wait at its
  // end.
  void rebuild(Pos removed) {
    for (Pos k = 0; k < removed; ++k) {
      const Pos p = random_.below(n_ - k);
      if (p == n_ - 1) continue;
      const Move out = insertion(p, n_ - 1);
      apply(out, problem_.delta_eval(out, &moves_));
    }
    for (Pos k = 0; k < removed; ++k) {
      const Pos p = n_ - removed + k;
      const Insertion to = best_insertion(p, 0, p);
      if (to.to != p) apply(insertion(p, to.to), to.delta);
      tick();
    }
  }

  // Every element in random order goes to its best place when that
  // improves, until a whole pass improves nothing. Rounding can make a cycle
  // of moves look like gains, so a pass must also improve the value summed
  // afresh, or the descent ends.
  void descend() {
    bool first_pass = true;
    double checkpoint = 0.0;
    for (;;) {
      for (Pos k = n_ - 1; k > 0; --k) std::swap(order_[k], order_[random_.below(k + 1)]);
      bool improved = false;
      for (const Pos element : order_) {
        if (!termination_.keep_running()) return;
        const Pos p = position_of(element);
        const Insertion to = best_insertion(p, 0, n_ - 1);
        if (to.to != p && better(to.delta, 0.0)) {
          apply(insertion(p, to.to), to.delta);
          improved = true;
        }
        tick();
      }
      if (!improved) return;
      const double fresh = problem_.eval();
      reached_ = fresh;
      if (!first_pass && !better(fresh, checkpoint)) return;
      checkpoint = fresh;
      first_pass = false;
    }
  }

  Pos position_of(Pos element) const {
    const State& s = problem_.state();
    Pos p = 0;
    while (s[p] != element) ++p;
    return p;
  }

  Problem& problem_;
  const IteratedGreedyOptions& options_;
  Xoshiro128pp& random_;
  TerminationFunction& termination_;
  RunFrame& frame_;
  const bool minimize_;
  const Pos n_;
  MoveType moves_;
  std::vector<Pos> order_;
  std::vector<Move> applied_;
  double current_ = 0.0;
  double best_ = 0.0;
  // The value of the state as it stands, by the deltas of the moves made
  // since it was last summed.
  double reached_ = 0.0;
  std::uint64_t iteration_ = 0;
};

IteratedGreedyOptions checked(const IteratedGreedyOptions& options) {
  check_options(options);
  return options;
}

}  // namespace

void check_options(const IteratedGreedyOptions& o) {
  if (o.destruction == 0) throw Rejection("destruction must be at least 1, got 0");
  if (!(o.temperature >= 0.0)) {
    std::ostringstream text;
    text << "temperature must be at least 0, got " << o.temperature;
    throw Rejection(text.str());
  }
}

IteratedGreedy::IteratedGreedy(ProblemHandle problem, const TerminationFunction& termination,
                               bool minimize, std::optional<std::uint64_t> seed,
                               IteratedGreedyOptions options)
    : SearchBase(std::move(problem), termination, minimize, nullptr),
      options_(checked(options)),
      random_(seed ? Xoshiro128pp::from_seed(*seed) : Xoshiro128pp::from_entropy()) {}

RunLog IteratedGreedy::run_locked(Problem& problem, bool log, RunControl& control) {
  RunFrame frame(problem, termination(), log, control);
  GreedyRun run(problem, options_, random_, termination(), frame, minimize());
  return run.run();
}

}  // namespace vornik
