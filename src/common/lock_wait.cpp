/*
 * Brackets a blocked wait with the installed hooks and counts forks, so that a waiter can tell a
 * lock taken before a fork from one taken since.
 */
#include "common/lock_wait.h"

#include <pthread.h>

#include "common/failure.h"

namespace vornik {
namespace {
std::atomic<const LockWaitHooks*> g_hooks{nullptr};

// Only the forking thread lives on in a child, so a plain counter suffices.
std::atomic<std::uint64_t> g_fork_generation{0};

void count_fork_in_child() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

const bool g_fork_counted = [] {
  pthread_atfork(nullptr, nullptr, count_fork_in_child);
  return true;
}();
}  // namespace

void install_lock_wait_hooks(const LockWaitHooks* hooks) {
  g_hooks.store(hooks, std::memory_order_release);
}

// The pointer is read once and kept, so `before` and `after` come from the same hooks even if
// others are installed during the wait.
LockWait::LockWait() : hooks_(g_hooks.load(std::memory_order_acquire)) {
  if (hooks_ != nullptr) token_ = hooks_->before();
}

LockWait::~LockWait() {
  if (hooks_ != nullptr) hooks_->after(token_);
}

void LockWait::check() const {
  if (hooks_ != nullptr && hooks_->interrupted(token_)) throw Cancellation();
}

std::uint64_t fork_generation() {
  static_cast<void>(g_fork_counted);
  return g_fork_generation.load(std::memory_order_relaxed);
}

}  // namespace vornik
