// Stopping criteria: a tagged value type whose six operations branch on the
// kind. Copies are deep; a search keeps and drives its own copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace vornik {

namespace serial {
class TerminationCodec;
}

enum class TerminationKind : std::uint8_t {
  AlwaysTrue,     // 0
  MaxIterations,  // 1
  MaxSec,         // 2
  MinTemp,        // 3
  MultiCritAnd,   // 4
  MultiCritOr,    // 5
  MustImprove,    // 6
  NoImprove,      // 7
  TimeLimit,      // 8
};

class TerminationFunction {
 public:
  using Clock = std::chrono::steady_clock;

  static TerminationFunction always_true();
  static TerminationFunction max_iterations(std::uint32_t max_iterations);
  static TerminationFunction max_sec(std::uint64_t max_sec);
  // Runs while less than `seconds` have passed since the run began, measured
  // to the clock's resolution; a non-negative number, infinity for no limit
  // (anything else is a Rejection).
  static TerminationFunction time_limit(double seconds);
  static TerminationFunction min_temp(std::int32_t min_temp);
  static TerminationFunction multi_crit_and(std::vector<TerminationFunction> criteria);
  static TerminationFunction multi_crit_or(std::vector<TerminationFunction> criteria);
  static TerminationFunction must_improve();
  static TerminationFunction no_improve(std::uint32_t iter_without_imp);

  TerminationKind kind() const { return kind_; }
  const std::vector<TerminationFunction>& criteria() const { return criteria_; }

  void init();
  bool keep_running() const;
  // The seconds until the clock alone stops the run (at most; other
  // criteria may stop it sooner), infinity when no clock limits it.
  double seconds_left() const;
  bool check_variable(std::int32_t value) const;
  void check_new_variable(double value);
  void iteration_done();
  void set_goal(bool minimize);

 private:
  // Lets the codec save and restore counters that have no public accessors.
  friend class serial::TerminationCodec;

  TerminationKind kind_ = TerminationKind::AlwaysTrue;
  std::uint32_t max_iterations_ = 0;
  std::uint32_t iterations_done_ = 0;
  std::uint64_t max_sec_ = 0;
  double time_limit_ = 0.0;
  Clock::time_point start_{};
  std::int32_t min_temp_ = 0;
  // Held by value, so copying a composite copies its whole tree and no two criteria share
  // counters.
  std::vector<TerminationFunction> criteria_;
  bool keep_going_ = true;
  bool minimize_ = true;
  std::uint32_t iter_without_imp_ = 0;
  std::uint32_t non_improving_ = 0;
  // The improvement factories replace this 0.0, which would otherwise act as a value to beat.
  double best_ = 0.0;
};

}  // namespace vornik
