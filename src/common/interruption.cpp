/*
 * Sends each interruption point to the innermost scope on the calling thread or, when that thread
 * has none, to the process-wide hook. With neither, a point does nothing.
 */
#include "common/interruption.h"

#include <atomic>

namespace vornik {
namespace {
std::atomic<const InterruptionHook*> g_hook{nullptr};
thread_local const InterruptionScope* t_scope = nullptr;

void check(bool interrupted) {
  const InterruptionHook* hook = g_hook.load(std::memory_order_acquire);
  if (hook != nullptr) hook->check(interrupted);
}
}  // namespace

void install_interruption_hook(const InterruptionHook* hook) {
  g_hook.store(hook, std::memory_order_release);
}

InterruptionScope::InterruptionScope(Check check, void* context)
    : check_(check), context_(context), outer_(t_scope) {
  t_scope = this;
}

// Puts back the scope saved at construction, so nested scopes must end in reverse order on their
// own thread.
InterruptionScope::~InterruptionScope() { t_scope = outer_; }

void interruption_point() {
  if (t_scope != nullptr) return t_scope->check_(t_scope->context_);
  check(false);
}

void interrupted_system_call() {
  if (t_scope != nullptr) return t_scope->check_(t_scope->context_);
  check(true);
}

}  // namespace vornik
