// When a phase of a robust tabu search is stuck. A phase is stuck once its
// own best cost has not improved for its patience (the `stagnation`
// setting), or once it comes back to that best cost for the
// kReturnsWhenCircling-th time without bettering it: where many assignments
// cost the same (sparse flows), the tabu walk circles among them and would
// wait out the whole patience for nothing. The first phase, which descends
// from the starting assignment, is given kFirstPhaseFactor times both: on
// structured instances one long walk finds far better regions than
// perturbing an early, poor best does.
#pragma once

#include <cstdint>
#include <limits>

namespace vornik {

inline constexpr std::uint64_t kFirstPhasePatienceFactor = 20;
inline constexpr std::uint32_t kReturnsWhenCircling = 3;
inline constexpr std::uint32_t kFirstPhaseReturnsFactor = 10;

class PhaseWatch {
 public:
  // The first phase, begun at iteration 0 at `cost`; `stagnation` >= 1.
  PhaseWatch(std::uint64_t stagnation, double cost) : patience_(stagnation) {
    const std::uint64_t first = stagnation > kCap / kFirstPhasePatienceFactor
                                    ? kCap
                                    : stagnation * kFirstPhasePatienceFactor;
    start(0, cost, first, kReturnsWhenCircling * kFirstPhaseReturnsFactor);
  }

  bool stuck(std::uint64_t iteration) const { return iteration >= limit_; }

  // A later phase begins at `iteration` at `cost`.
  void begin(std::uint64_t iteration, double cost) {
    start(iteration, cost, patience_, kReturnsWhenCircling);
  }

  // The phase reached `cost` at `iteration` (checked from the next one on).
  void observe(std::uint64_t iteration, double cost) {
    if (cost < best_) {
      best_ = cost;
      limit_ = saturated(iteration, current_patience_);
      returns_ = 0;
    } else if (cost == best_ && ++returns_ == max_returns_) {
      limit_ = iteration;
    }
  }

  double best() const { return best_; }

 private:
  static constexpr std::uint64_t kCap = std::numeric_limits<std::uint64_t>::max() / 2;

  static std::uint64_t saturated(std::uint64_t iteration, std::uint64_t patience) {
    return iteration > kCap ? std::numeric_limits<std::uint64_t>::max() : iteration + patience;
  }

  void start(std::uint64_t iteration, double cost, std::uint64_t patience,
             std::uint32_t max_returns) {
    best_ = cost;
    current_patience_ = patience;
    max_returns_ = max_returns;
    limit_ = saturated(iteration, patience);
    returns_ = 0;
  }

  std::uint64_t patience_, current_patience_ = 0;
  std::uint64_t limit_ = 0;
  double best_ = 0.0;
  std::uint32_t returns_ = 0, max_returns_ = 0;
};

}  // namespace vornik
