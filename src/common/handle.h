// Shared ownership of one problem or search behind a mutex with a broken flag.
// Threads that share an object take turns: a thread waits while another one
// holds the object, except where waiting could deadlock (see with_lock). A
// thread that locks an object it already holds is refused.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "common/failure.h"
#include "common/lock_wait.h"

namespace vornik {

class Problem;
class LocalSearch;

// Locks are taken in rank order: a search before the problem it holds. A
// thread may wait only for a rank above every rank it already holds.
template <class T>
struct HandleRank;
template <>
struct HandleRank<LocalSearch> {
  static constexpr int value = 0;
  static constexpr const char* refusal =
      "search is in use by another thread, and this thread may not wait for it while it holds "
      "another search or problem (as a progress callback or signal handler inside a run does)";
};
template <>
struct HandleRank<Problem> {
  static constexpr int value = 1;
  static constexpr const char* refusal =
      "problem is in use by another thread, and this thread may not wait for it while it holds "
      "another problem (as a progress callback or signal handler inside a run does)";
};

namespace handle_detail {
inline constexpr int kRanks = 2;
inline constexpr const char* kForkedRefusal =
    "object was in use by another thread when this process was forked from its parent; "
    "that thread does not exist in this process, so the object can never be had here";
// How many handles of each rank the calling thread holds.
inline thread_local int t_held[kRanks] = {};

inline bool may_wait(int rank) {
  for (int r = rank; r < kRanks; ++r)
    if (t_held[r] != 0) return false;
  return true;
}
}  // namespace handle_detail

template <class T>
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::unique_ptr<T> object) : cell_(std::make_shared<Cell>()) {
    cell_->object = std::move(object);
  }

  explicit operator bool() const { return cell_ != nullptr; }
  bool broken() const { return cell_->broken.load(std::memory_order_acquire); }
  bool same_as(const Handle& other) const { return cell_ == other.cell_; }

  // Runs f(T&) with the handle locked. Any failure except a Rejection, a
  // Cancellation or a refused lock (ReentryRefusal, LockOrderRefusal) marks
  // the handle broken for good;
  // allocation failures become InternalFailure. When another thread holds
  // the handle, this thread waits (inside a LockWait, so that the embedding
  // layer can let other threads run) unless it holds a handle of the same or
  // a later rank: then it raises LockOrderRefusal instead of risking a cycle.
  template <class F>
  decltype(auto) with_lock(F&& f) const {
    constexpr int rank = HandleRank<T>::value;
    Cell& c = *cell_;
    if (broken()) throw InternalFailure("object is broken by an earlier internal failure");
    if (c.owner.load(std::memory_order_relaxed) == std::this_thread::get_id())
      throw ReentryRefusal();
    if (!c.mutex.try_lock()) {
      if (!handle_detail::may_wait(rank)) throw LockOrderRefusal(HandleRank<T>::refusal);
      const LockWait wait;
      // The wait looks at the hooks every few milliseconds, so that Ctrl-C
      // ends it, and refuses a lock that a thread of the parent process held
      // when this one forked: that thread does not exist here to let go.
      while (!c.mutex.try_lock_for(std::chrono::milliseconds(10))) {
        if (c.generation.load(std::memory_order_relaxed) != fork_generation())
          throw LockOrderRefusal(handle_detail::kForkedRefusal);
        wait.check();
      }
    }
    c.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    c.generation.store(fork_generation(), std::memory_order_relaxed);
    ++handle_detail::t_held[rank];
    struct Unlock {
      Cell& c;
      ~Unlock() {
        --handle_detail::t_held[rank];
        c.owner.store(std::thread::id(), std::memory_order_relaxed);
        c.mutex.unlock();
      }
    } unlock{c};
    // Another thread may have broken it while this one waited.
    if (broken()) throw InternalFailure("object is broken by an earlier internal failure");
    try {
      return f(*c.object);
    } catch (const Rejection&) {
      throw;
    } catch (const Cancellation&) {
      throw;
    } catch (const LockOrderRefusal&) {
      throw;
    } catch (const ReentryRefusal&) {
      throw;
    } catch (const std::bad_alloc&) {
      c.broken.store(true, std::memory_order_release);
      throw InternalFailure("memory exhausted");
    } catch (...) {
      c.broken.store(true, std::memory_order_release);
      throw;
    }
  }

 private:
  struct Cell {
    std::unique_ptr<T> object;
    std::timed_mutex mutex;
    std::atomic<std::thread::id> owner{};
    // The fork generation of the thread that holds (or last held) it.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> broken{false};
  };
  std::shared_ptr<Cell> cell_;
};

using ProblemHandle = Handle<Problem>;

}  // namespace vornik
