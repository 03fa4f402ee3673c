// What a tour run builds before its first descent (candidate lists: over a
// million cities, seconds of work) hears the run's caller and its time
// limit: the build's interruption points tick the run's control, whose
// observer may throw (a signal, a callback), and read the termination;
// when that says stop, the build unwinds and the run ends on its start
// tour. The lists are cached only once complete, so nothing half-built stays.
#pragma once

#include "common/interruption.h"
#include "local_search/run_frame.h"
#include "termination/termination_function.h"

namespace vornik::ils {

class BuildWatch {
 public:
  // `current`: the start tour's length, which the progress rows show.
  BuildWatch(RunFrame& frame, const TerminationFunction& termination, double current)
      : frame_(frame), termination_(termination), current_(current) {}

  // Runs build(); false when the termination stopped it.
  template <class Build>
  bool run(Build&& build) {
    const InterruptionScope scope(&BuildWatch::check, this);
    try {
      build();
    } catch (const Stopped&) {
      return false;
    }
    return true;
  }

 private:
  struct Stopped {};

  static void check(void* self) {
    auto& watch = *static_cast<BuildWatch*>(self);
    watch.frame_.tick(watch.current_, watch.current_, 0);
    if (!watch.termination_.keep_running()) throw Stopped{};
  }

  RunFrame& frame_;
  const TerminationFunction& termination_;
  double current_;
};

}  // namespace vornik::ils
