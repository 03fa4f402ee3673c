// Long native work that its caller may want to stop: reading a file,
// building, saving or restoring a large table. The work calls
// interruption_point() now and then (at every read of a file, every row of a
// table) and interrupted_system_call() whenever a signal cuts a system call
// short (EINTR) before it tries the call again. The embedding layer installs
// a hook that looks for a reason to stop there and throws when it finds one
// (Cancellation, the reason kept on its side); without a hook the points do
// nothing. A point costs an atomic load and an indirect call, so it belongs
// at a row or a read, not at an entry.
#pragma once

#include <cstddef>

namespace vornik {

struct InterruptionHook {
  // `interrupted` is true after EINTR: the hook should look at once; at an
  // ordinary point it may skip the look when it looked a moment ago.
  void (*check)(bool interrupted);
};

// Installs the hook for every later point (`hook` must outlive the process's
// use of the core); nullptr removes it.
void install_interruption_hook(const InterruptionHook* hook);

void interruption_point();
void interrupted_system_call();

// Loops over cities reach a point once per this many: a point then costs
// nothing beside the work, and at a microsecond per city it is still reached
// every millisecond or so.
constexpr std::size_t kCitiesPerInterruptionPoint = 1024;
inline void interruption_point_at(std::size_t i) {
  if (i % kCitiesPerInterruptionPoint == 0) interruption_point();
}

// While it lives, the points reached on the thread that made it call
// `check(context)` in place of the hook: a search run that builds its
// candidate lists hears its caller and its time limit there, through its
// own control. `check` may throw to stop the work. Scopes nest.
class InterruptionScope {
 public:
  using Check = void (*)(void* context);
  InterruptionScope(Check check, void* context);
  ~InterruptionScope();
  InterruptionScope(const InterruptionScope&) = delete;
  InterruptionScope& operator=(const InterruptionScope&) = delete;

 private:
  Check check_;
  void* context_;
  const InterruptionScope* outer_;
  friend void interruption_point();
  friend void interrupted_system_call();
};

}  // namespace vornik
