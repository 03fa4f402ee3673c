// What a Python callback of a custom evaluation is given: a read-only view of
// a state, a sequence of ints and a buffer of unsigned 32-bit integers
// (format "I", so numpy.asarray takes it without a copy). It holds its own
// copy of the state and answers only during the call it was made for; a view
// the callback kept answers with ValueError afterwards, and a buffer taken
// from it (a numpy array) keeps the state of that call, never a later one.
#pragma once

#include <cstdint>

#include "python/py_ref.h"

namespace vornik::py {

// Readies the type; called once at module initialisation. False with an
// error set on failure.
bool init_state_view_type();

// Views for the calls of one callback: the last one is used again when
// nothing else holds it, so that a call allocates nothing. Interpreter lock
// held for every operation.
class StateViews {
 public:
  // A view showing `state` until done() is called on it.
  PyObject* lend(const std::uint32_t* state, std::uint32_t n);
  static void done(PyObject* view);

 private:
  Ref last_;
};

// Lends a view for a scope.
class LentView {
 public:
  LentView(StateViews& views, const std::uint32_t* state, std::uint32_t n)
      : view_(Ref::borrow(views.lend(state, n))) {}
  ~LentView() { StateViews::done(view_.get()); }
  LentView(const LentView&) = delete;
  LentView& operator=(const LentView&) = delete;
  PyObject* get() const { return view_.get(); }

 private:
  Ref view_;
};

}  // namespace vornik::py
