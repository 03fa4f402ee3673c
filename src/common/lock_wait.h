// A thread about to block on a handle that another thread holds. The
// embedding layer may install hooks around the wait: the Python binding
// releases the interpreter lock there, so that the holder can go on, and
// looks for signals while the wait lasts, so that Ctrl-C ends it.
#pragma once

#include <atomic>
#include <cstdint>

namespace vornik {

struct LockWaitHooks {
  // Called before the wait; its result is handed to `interrupted` and `after`.
  void* (*before)();
  // Called every few milliseconds while the wait lasts: true ends the wait
  // (the hook keeps the reason), and the waiter throws Cancellation.
  bool (*interrupted)(void*);
  void (*after)(void*);
};

// Installs the hooks for every later wait (`hooks` must outlive the process's
// use of handles); nullptr removes them.
void install_lock_wait_hooks(const LockWaitHooks* hooks);

class LockWait {
 public:
  LockWait();
  ~LockWait();
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

  // Throws Cancellation when the hooks say the wait must end.
  void check() const;

 private:
  const LockWaitHooks* hooks_;
  void* token_ = nullptr;
};

// Counts the forks this process descends from: a child's count is one more
// than its parent's at the fork. A lock taken under an older count was taken
// by a thread that does not exist in this process.
std::uint64_t fork_generation();

}  // namespace vornik
