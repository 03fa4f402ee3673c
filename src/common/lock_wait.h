// A thread about to block on a handle that another thread holds. The
// embedding layer may install hooks around the wait: the Python binding
// releases the interpreter lock there, so that the holder can go on.
#pragma once

#include <atomic>

namespace vornik {

struct LockWaitHooks {
  // Called before the wait; its result is handed to `after`.
  void* (*before)();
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

 private:
  const LockWaitHooks* hooks_;
  void* token_ = nullptr;
};

}  // namespace vornik
