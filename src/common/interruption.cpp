#include "common/interruption.h"

#include <atomic>

namespace vornik {
namespace {
std::atomic<const InterruptionHook*> g_hook{nullptr};

void check(bool interrupted) {
  const InterruptionHook* hook = g_hook.load(std::memory_order_acquire);
  if (hook != nullptr) hook->check(interrupted);
}
}  // namespace

void install_interruption_hook(const InterruptionHook* hook) {
  g_hook.store(hook, std::memory_order_release);
}

void interruption_point() { check(false); }

void interrupted_system_call() { check(true); }

}  // namespace vornik
