/*
 * Writes a stopping criterion as a kind byte followed by the fields that kind uses, and reads it
 * back. Composite criteria store a member count and then each member in the same form, so both
 * directions recurse, within one shared depth limit. Loading creates each criterion through its
 * public factory and then overwrites the progress the factory had set to its starting value.
 */
#include "serial/termination_codec.h"

#include <string>

#include "common/failure.h"

namespace vornik::serial {

// The outermost criterion has depth 0, so with the limit at 1000 depths 0 to 999 are accepted and
// the next one is refused.
void TerminationCodec::save(ByteWriter& w, const TerminationFunction& t, int depth) {
  if (depth >= kMaxTerminationDepth)
    throw Rejection("cannot save a Termination nested more than " +
                    std::to_string(kMaxTerminationDepth) + " levels deep");
  // The enumerator's number is itself the stored form, so renumbering TerminationKind would change
  // the meaning of existing records.
  w.u8(static_cast<std::uint8_t>(t.kind_));
  switch (t.kind_) {
    case TerminationKind::AlwaysTrue:
      return;
    case TerminationKind::MaxIterations:
      w.u32(t.max_iterations_);
      w.u32(t.iterations_done_);
      return;
    case TerminationKind::MaxSec:
      w.u64(t.max_sec_);
      return;
    case TerminationKind::TimeLimit:
      w.f64(t.time_limit_);
      return;
    case TerminationKind::MinTemp:
      w.i32(t.min_temp_);
      return;
    case TerminationKind::MultiCritAnd:
    case TerminationKind::MultiCritOr:
      w.count(t.criteria_.size(), "a Termination's criteria");
      for (const auto& c : t.criteria_) save(w, c, depth + 1);
      return;
    case TerminationKind::NoImprove:
      // Only the two counters are special to this kind; the goal, flag and best value that follow
      // are shared with MustImprove through the fallthrough.
      w.u32(t.iter_without_imp_);
      w.u32(t.non_improving_);
      [[fallthrough]];
    case TerminationKind::MustImprove:
      w.boolean(t.minimize_);
      w.boolean(t.keep_going_);
      w.f64(t.best_);
      return;
  }
}

TerminationFunction TerminationCodec::load(ByteReader& r, int depth) {
  // Checked before anything is read, so a record cannot drive the recursion deeper than save
  // allows.
  if (depth >= kMaxTerminationDepth)
    r.fail("criteria nested more than " + std::to_string(kMaxTerminationDepth) + " levels deep");
  const std::uint8_t kind = r.u8("the criterion kind");
  TerminationFunction t;
  switch (static_cast<TerminationKind>(kind)) {
    case TerminationKind::AlwaysTrue:
      return t;
    case TerminationKind::MaxIterations:
      t = TerminationFunction::max_iterations(r.u32("max_iterations"));
      // The factory starts the count at 0. With a limit of 100 and 40 saved as done, 60 iterations
      // remain.
      t.iterations_done_ = r.u32("the iterations done");
      return t;
    case TerminationKind::MaxSec:
      return TerminationFunction::max_sec(r.u64("max_sec"));
    case TerminationKind::TimeLimit: {
      const double seconds = r.f64("the time limit");
      // Written as a negated comparison so that NaN, which compares false, is refused along with
      // negative numbers. Infinity passes.
      if (!(seconds >= 0.0)) r.fail("the time limit is not a number of seconds, 0 or more");
      // Only the limit is stored, and the factory starts the clock at the moment of loading.
      return TerminationFunction::time_limit(seconds);
    }
    case TerminationKind::MinTemp:
      return TerminationFunction::min_temp(r.i32("min_temp"));
    case TerminationKind::MultiCritAnd:
    case TerminationKind::MultiCritOr: {
      // Each member takes at least its kind byte.
      const std::uint32_t n = r.count("the number of criteria", 1);
      std::vector<TerminationFunction> criteria;
      for (std::uint32_t k = 0; k < n; ++k) criteria.push_back(load(r, depth + 1));
      return static_cast<TerminationKind>(kind) == TerminationKind::MultiCritAnd
                 ? TerminationFunction::multi_crit_and(std::move(criteria))
                 : TerminationFunction::multi_crit_or(std::move(criteria));
    }
    case TerminationKind::NoImprove:
      t = TerminationFunction::no_improve(r.u32("iter_without_imp"));
      t.non_improving_ = r.u32("the non-improving count");
      // Must follow the factory call, which sets its own goal, flag and best value.
      load_improvement_state(r, t);
      return t;
    case TerminationKind::MustImprove:
      t = TerminationFunction::must_improve();
      load_improvement_state(r, t);
      return t;
  }
  r.fail("criterion kind " + std::to_string(kind) + " is unknown");
}

// Reads the tail that both improvement kinds end with, in the order save writes it.
void TerminationCodec::load_improvement_state(ByteReader& r, TerminationFunction& t) {
  t.minimize_ = r.boolean("the goal");
  t.keep_going_ = r.boolean("the keep-going flag");
  t.best_ = r.f64("the best value");
}

}  // namespace vornik::serial
