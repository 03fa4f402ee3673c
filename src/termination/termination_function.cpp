/*
 * Decides whether a search may go on. The factories fill in only the fields their kind uses, and
 * each operation switches on the kind, with composites passing the call on to their members. A run
 * starts with init, reports its progress through iteration_done and check_new_variable, and asks
 * keep_running and check_variable whether to continue. Those two questions and seconds_left change
 * nothing; the reporting calls update the counters and flags that they read.
 */
#include "termination/termination_function.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "common/failure.h"

namespace vornik {
namespace {

// The improvement criteria start from the largest finite value, not infinity,
// so that an infinite first value never counts as an improvement.
double initial_best(bool minimize) { return minimize ? DBL_MAX : -DBL_MAX; }

}  // namespace

// A default-constructed value already has this kind, and neither keep_running nor check_variable
// ever stops it.
TerminationFunction TerminationFunction::always_true() { return TerminationFunction{}; }

// A limit of 0 stops the run before its first iteration.
TerminationFunction TerminationFunction::max_iterations(std::uint32_t max_iterations) {
  TerminationFunction t;
  t.kind_ = TerminationKind::MaxIterations;
  t.max_iterations_ = max_iterations;
  return t;
}

TerminationFunction TerminationFunction::max_sec(std::uint64_t max_sec) {
  TerminationFunction t;
  t.kind_ = TerminationKind::MaxSec;
  t.max_sec_ = max_sec;
  // Gives the clock a valid start even if keep_running is asked before init, which starts it
  // again.
  t.start_ = Clock::now();
  return t;
}

TerminationFunction TerminationFunction::time_limit(double seconds) {
  // The negated test also catches NaN, for which every comparison is false.
  if (!(seconds >= 0.0)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    throw Rejection(std::string("argument 'seconds': ") + text +
                    " is not a time limit (a number of seconds, 0 or more)");
  }
  TerminationFunction t;
  t.kind_ = TerminationKind::TimeLimit;
  t.time_limit_ = seconds;
  t.start_ = Clock::now();
  return t;
}

TerminationFunction TerminationFunction::min_temp(std::int32_t min_temp) {
  TerminationFunction t;
  t.kind_ = TerminationKind::MinTemp;
  t.min_temp_ = min_temp;
  return t;
}

// With no members nothing can stop it, so keep_running stays true.
TerminationFunction TerminationFunction::multi_crit_and(std::vector<TerminationFunction> criteria) {
  TerminationFunction t;
  t.kind_ = TerminationKind::MultiCritAnd;
  t.criteria_ = std::move(criteria);
  return t;
}

// With no members nothing keeps it going, so keep_running is false from the start.
TerminationFunction TerminationFunction::multi_crit_or(std::vector<TerminationFunction> criteria) {
  TerminationFunction t;
  t.kind_ = TerminationKind::MultiCritOr;
  t.criteria_ = std::move(criteria);
  return t;
}

// Minimising is assumed until set_goal says otherwise.
TerminationFunction TerminationFunction::must_improve() {
  TerminationFunction t;
  t.kind_ = TerminationKind::MustImprove;
  t.keep_going_ = true;
  t.minimize_ = true;
  t.best_ = initial_best(true);
  return t;
}

// Allows iter_without_imp values that fail to improve and stops at the one after: with 2, the
// third such value ends the run.
TerminationFunction TerminationFunction::no_improve(std::uint32_t iter_without_imp) {
  TerminationFunction t;
  t.kind_ = TerminationKind::NoImprove;
  t.keep_going_ = true;
  t.minimize_ = true;
  t.iter_without_imp_ = iter_without_imp;
  t.non_improving_ = 0;
  t.best_ = initial_best(true);
  return t;
}

// Clears what a run leaves behind but keeps the limits and the goal, so the same criterion can
// serve run after run.
void TerminationFunction::init() {
  switch (kind_) {
    case TerminationKind::MaxIterations:
      iterations_done_ = 0;
      break;
    case TerminationKind::MaxSec:
    case TerminationKind::TimeLimit:
      start_ = Clock::now();
      break;
    case TerminationKind::NoImprove:
      non_improving_ = 0;
      [[fallthrough]];
    case TerminationKind::MustImprove:
      keep_going_ = true;
      // Depends on the goal: the worst finite value is the largest when minimising and the lowest
      // when maximising.
      best_ = initial_best(minimize_);
      break;
    case TerminationKind::MultiCritAnd:
    case TerminationKind::MultiCritOr:
      for (auto& c : criteria_) c.init();
      break;
    case TerminationKind::AlwaysTrue:
    case TerminationKind::MinTemp:
      break;
  }
}

bool TerminationFunction::keep_running() const {
  switch (kind_) {
    case TerminationKind::MaxIterations:
      // The strict comparison gives exactly max_iterations_ rounds: with 3, the counts 0, 1 and 2
      // pass and 3 stops.
      return iterations_done_ < max_iterations_;
    case TerminationKind::MaxSec: {
      // Whole seconds only: the fraction is dropped, so max_sec(1) runs for
      // any elapsed time below one full second.
      const auto whole = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_);
      // With max_sec_ at 2, an elapsed 1.9 s counts as 1 and goes on, while 2.0 s stops.
      return static_cast<std::uint64_t>(whole.count()) < max_sec_;
    }
    case TerminationKind::TimeLimit:
      return std::chrono::duration<double>(Clock::now() - start_).count() < time_limit_;
    case TerminationKind::MultiCritAnd:
      for (const auto& c : criteria_)
        if (!c.keep_running()) return false;
      return true;
    case TerminationKind::MultiCritOr:
      for (const auto& c : criteria_)
        if (c.keep_running()) return true;
      return false;
    case TerminationKind::MustImprove:
    case TerminationKind::NoImprove:
      // The verdict was reached in check_new_variable; this only reports it.
      return keep_going_;
    case TerminationKind::AlwaysTrue:
    case TerminationKind::MinTemp:
      // min_temp has no say here, as it acts through check_variable alone.
      return true;
  }
  return true;
}

// Each clock criterion measures from its own start_. The result turns negative once a limit has
// passed.
double TerminationFunction::seconds_left() const {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  double left = std::numeric_limits<double>::infinity();
  switch (kind_) {
    case TerminationKind::MaxSec:
      return static_cast<double>(max_sec_) - elapsed;
    case TerminationKind::TimeLimit:
      return time_limit_ - elapsed;
    case TerminationKind::MultiCritAnd:
      // Stops with the first criterion that stops.
      for (const auto& c : criteria_) left = std::min(left, c.seconds_left());
      // Members without a clock report infinity and so never lower the minimum. With 5 s and 8 s
      // left the answer is 5.
      return left;
    case TerminationKind::MultiCritOr:
      // Runs while any criterion runs: a criterion without a clock may run on.
      left = criteria_.empty() ? left : -left;
      for (const auto& c : criteria_) left = std::max(left, c.seconds_left());
      return left;
    case TerminationKind::MaxIterations:
    case TerminationKind::MustImprove:
    case TerminationKind::NoImprove:
    case TerminationKind::AlwaysTrue:
    case TerminationKind::MinTemp:
      break;
  }
  return left;
}

// Tests a value the search passes in against min_temp. The other simple kinds answer true, which
// leaves an And unaffected but makes any Or that contains one of them true.
bool TerminationFunction::check_variable(std::int32_t value) const {
  switch (kind_) {
    case TerminationKind::MinTemp:
      // The limit itself already stops: with min_temp_ at 10, 11 passes and 10 does not.
      return min_temp_ < value;
    case TerminationKind::MultiCritAnd:
      for (const auto& c : criteria_)
        if (!c.check_variable(value)) return false;
      return true;
    case TerminationKind::MultiCritOr:
      for (const auto& c : criteria_)
        if (c.check_variable(value)) return true;
      return false;
    case TerminationKind::AlwaysTrue:
    case TerminationKind::MaxIterations:
    case TerminationKind::MaxSec:
    case TerminationKind::TimeLimit:
    case TerminationKind::MustImprove:
    case TerminationKind::NoImprove:
      return true;
  }
  return true;
}

// Feeds a new objective value to the improvement criteria, which compare it with the best seen so
// far in the run.
void TerminationFunction::check_new_variable(double value) {
  switch (kind_) {
    case TerminationKind::MustImprove: {
      // NaN compares false both ways, so it never improves.
      const bool improves = minimize_ ? value < best_ : value > best_;
      if (improves)
        best_ = value;
      else
        keep_going_ = false;
      break;
    }
    case TerminationKind::NoImprove: {
      // An equal value counts as progress when minimising but not when
      // maximising.
      const bool improves = minimize_ ? value <= best_ : value > best_;
      if (improves) {
        best_ = value;
      } else {
        // The count covers the whole run, as an improvement leaves it unchanged. Minimising with a
        // limit of 1, the values 5, 7, 4, 6 give counts 0, 1, 1, 2, and the run stops at 6.
        ++non_improving_;
        if (non_improving_ > iter_without_imp_) keep_going_ = false;
      }
      break;
    }
    case TerminationKind::MultiCritAnd:
    case TerminationKind::MultiCritOr:
      // Every member gets the value, even after one has already stopped, so each best value and
      // count stays current.
      for (auto& c : criteria_) c.check_new_variable(value);
      break;
    case TerminationKind::AlwaysTrue:
    case TerminationKind::MaxIterations:
    case TerminationKind::MaxSec:
    case TerminationKind::TimeLimit:
    case TerminationKind::MinTemp:
      break;
  }
}

// Advances the iteration counters at any depth of nesting; the other kinds do not count rounds.
void TerminationFunction::iteration_done() {
  switch (kind_) {
    case TerminationKind::MaxIterations:
      ++iterations_done_;
      break;
    case TerminationKind::MultiCritAnd:
    case TerminationKind::MultiCritOr:
      for (auto& c : criteria_) c.iteration_done();
      break;
    case TerminationKind::AlwaysTrue:
    case TerminationKind::MaxSec:
    case TerminationKind::TimeLimit:
    case TerminationKind::MinTemp:
    case TerminationKind::MustImprove:
    case TerminationKind::NoImprove:
      break;
  }
}

// Changes the direction of the improvement criteria, which also resets their progress. Counters
// and clocks of the other kinds stay as they are.
void TerminationFunction::set_goal(bool minimize) {
  switch (kind_) {
    case TerminationKind::MustImprove:
    case TerminationKind::NoImprove:
      minimize_ = minimize;
      // best_ must be reset to suit the new goal. If DBL_MAX from minimising were kept while
      // maximising, no finite value could ever exceed it.
      init();
      break;
    case TerminationKind::MultiCritAnd:
    case TerminationKind::MultiCritOr:
      for (auto& c : criteria_) c.set_goal(minimize);
      break;
    case TerminationKind::AlwaysTrue:
    case TerminationKind::MaxIterations:
    case TerminationKind::MaxSec:
    case TerminationKind::TimeLimit:
    case TerminationKind::MinTemp:
      break;
  }
}

}  // namespace vornik
