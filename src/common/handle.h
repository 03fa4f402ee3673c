// Shared ownership of one problem or search behind a lock with a broken flag.
// The interpreter lock serialises every call, so the lock is a flag: it is
// there to refuse re-entry and to carry the broken state.
#pragma once

#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "common/failure.h"

namespace vornik {

template <class T>
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::unique_ptr<T> object) : cell_(std::make_shared<Cell>()) {
    cell_->object = std::move(object);
  }

  explicit operator bool() const { return cell_ != nullptr; }
  bool broken() const { return cell_->broken; }
  bool same_as(const Handle& other) const { return cell_ == other.cell_; }

  // Runs f(T&) with the handle locked. Any failure except a Rejection marks
  // the handle broken for good; allocation failures become InternalFailure.
  template <class F>
  decltype(auto) with_lock(F&& f) const {
    Cell& c = *cell_;
    if (c.broken) throw InternalFailure("object is broken by an earlier internal failure");
    if (c.locked) throw InternalFailure("object is already in use by this operation");
    c.locked = true;
    struct Unlock {
      Cell& c;
      ~Unlock() { c.locked = false; }
    } unlock{c};
    try {
      return f(*c.object);
    } catch (const Rejection&) {
      throw;
    } catch (const std::bad_alloc&) {
      c.broken = true;
      throw InternalFailure("memory exhausted");
    } catch (...) {
      c.broken = true;
      throw;
    }
  }

 private:
  struct Cell {
    std::unique_ptr<T> object;
    bool locked = false;
    bool broken = false;
  };
  std::shared_ptr<Cell> cell_;
};

class Problem;
using ProblemHandle = Handle<Problem>;

}  // namespace vornik
