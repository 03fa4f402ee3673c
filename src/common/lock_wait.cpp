/*
 * Brackets a LockWait's lifetime with calls from one process-wide hook table.
 */
#include "common/lock_wait.h"

namespace vornik {
namespace {
std::atomic<const LockWaitHooks*> g_hooks{nullptr};
}  // namespace

void install_lock_wait_hooks(const LockWaitHooks* hooks) {
  g_hooks.store(hooks, std::memory_order_release);
}

// Keeping the pointer pairs before and after even if the hooks change mid-wait.
LockWait::LockWait() : hooks_(g_hooks.load(std::memory_order_acquire)) {
  if (hooks_ != nullptr) token_ = hooks_->before();
}

LockWait::~LockWait() {
  if (hooks_ != nullptr) hooks_->after(token_);
}

}  // namespace vornik
