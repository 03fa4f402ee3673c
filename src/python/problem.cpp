// Problem: builds an ArrayProblem behind a shared handle; instance methods run
// one problem operation under the handle's lock.
#include "common/handle.h"
#include "problem/array_problem.h"
#include "problem/permutation.h"
#include "problem/problem_copy.h"
#include "python/errors.h"
#include "python/interruptible.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/saving.h"
#include "serial/saved.h"

namespace vornik::py {
namespace {

constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;
constexpr int kInstance = METH_VARARGS | METH_KEYWORDS;

// Each signature is used twice: Args parses a call against it, and the method table at the end is
// built from it. The conversions address parameters by position, so reordering a list here means
// changing the indices in the method too.
const MethodSignature kArrayProblem{"Problem.array_problem()",
                                    {{"move_type", "MoveType"}, {"evaluation", "Evaluation"}},
                                    "Problem"};
const MethodSignature kSetEvalType{
    "Problem.set_eval_type()", {{"eval_type", "Evaluation"}}, "None"};
const MethodSignature kSetMoveType{"Problem.set_move_type()", {{"move_type", "MoveType"}}, "None"};
const MethodSignature kSetSeed{"Problem.set_seed()", {{"seed", "_Int"}}, "None"};
const MethodSignature kSetState{
    "Problem.set_state()", {{"state", "Union[Sequence[_Int], _Buffer]"}}, "None"};
const MethodSignature kReset{"Problem.reset()", {}, "None"};
const MethodSignature kEval{"Problem.eval()", {}, "float"};
const MethodSignature kState{"Problem.state()", {}, "List[int]"};
const MethodSignature kBestState{"Problem.best_state()", {}, "List[int]"};
const MethodSignature kReduce{"Problem.__reduce__()", {}};
const MethodSignature kCopy{"Problem.__copy__()", {}};
const MethodSignature kDeepCopy{"Problem.__deepcopy__()", {{"memo", "object"}}};

// A new list of Python ints, one per position.
PyObject* int_list(const State& state) {
  // PyList_New leaves the slots NULL and PyList_SET_ITEM takes over each new reference without a
  // check. If an int cannot be made, check() throws and the half-filled list is released with
  // whatever it already holds. A state of 2, 0, 1 becomes [2, 0, 1].
  Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(state.size())));
  for (std::size_t k = 0; k < state.size(); ++k)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k),
                    Ref::check(PyLong_FromUnsignedLong(state[k])).release());
  return list.release();
}

PyObject* array_problem(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kArrayProblem, args, kwargs);
    // unwrap casts without looking at the type, so to_instance has to come first. Both references
    // point into the argument objects, which the caller keeps alive for the length of the call.
    const MoveType& move_type = unwrap<MoveType>(a.to_instance(0, class_object(kMoveType)));
    const Evaluation& evaluation = unwrap<Evaluation>(a.to_instance(1, class_object(kEvaluation)));
    return wrap(kProblem, ProblemHandle(std::make_unique<ArrayProblem>(move_type, evaluation)));
  });
}

PyObject* set_eval_type(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSetEvalType, args, kwargs);
    ProblemHandle& handle = receiver<ProblemHandle>(self, kProblem);
    // A copy, because it is moved into the problem below; moving from the argument itself would
    // empty the caller's Evaluation object. It is made before the lock, so a wrong argument never
    // gets as far as the problem.
    Evaluation evaluation = unwrap<Evaluation>(a.to_instance(0, class_object(kEvaluation)));
    handle.with_lock([&](Problem& p) { p.set_eval_type(std::move(evaluation)); });
    return none();
  });
}

PyObject* set_move_type(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSetMoveType, args, kwargs);
    ProblemHandle& handle = receiver<ProblemHandle>(self, kProblem);
    // A copy for the same reason as in set_eval_type: the Python MoveType stays usable for other
    // problems.
    MoveType move_type = unwrap<MoveType>(a.to_instance(0, class_object(kMoveType)));
    handle.with_lock([&](Problem& p) { p.set_move_type(std::move(move_type)); });
    return none();
  });
}

PyObject* reset(PyObject* self, PyObject*) {
  return guarded([&] {
    receiver<ProblemHandle>(self, kProblem).with_lock([](Problem& p) { p.reset(); });
    return none();
  });
}

PyObject* eval(PyObject* self, PyObject*) {
  return guarded([&] {
    // Only the plain double leaves the lock; the Python float is made from it afterwards.
    double value =
        receiver<ProblemHandle>(self, kProblem).with_lock([](Problem& p) { return p.eval(); });
    return PyFloat_FromDouble(value);
  });
}

PyObject* set_seed(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSetSeed, args, kwargs);
    ProblemHandle& handle = receiver<ProblemHandle>(self, kProblem);
    // Converted ahead of the lock, so a value that is refused leaves the problem's seed as it was.
    std::uint64_t seed = a.to_u64(0);
    handle.with_lock([&](Problem& p) { p.set_seed(seed); });
    return none();
  });
}

PyObject* state(PyObject* self, PyObject*) {
  return guarded([&] {
    // The lambda returns by value, so the copy is complete while the lock is still held. The list
    // is then built from that copy, and a later change to the problem cannot show up halfway
    // through it.
    State copy =
        receiver<ProblemHandle>(self, kProblem).with_lock([](Problem& p) { return p.state(); });
    return int_list(copy);
  });
}

PyObject* best_state(PyObject* self, PyObject*) {
  return guarded([&] {
    // Copied out under the lock and converted after it, as in state().
    State copy = receiver<ProblemHandle>(self, kProblem).with_lock([](Problem& p) {
      return p.best_state();
    });
    return int_list(copy);
  });
}

PyObject* set_state(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSetState, args, kwargs);
    ProblemHandle& handle = receiver<ProblemHandle>(self, kProblem);
    // Converted first, without the lock (it can run Python code), so that an
    // argument that cannot convert is refused the same way on a broken problem.
    const auto values = a.to_i64_list(0);
    // The check needs the problem's size and so runs under the lock. Should permutation_of throw,
    // set_state is not reached and the old state stays.
    handle.with_lock([&](Problem& p) { p.set_state(permutation_of(values, p.size())); });
    return none();
  });
}

PyObject* reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    const ProblemHandle& handle = receiver<ProblemHandle>(self, kProblem);
    // The serialiser gets the handle, not the problem inside it. Its bytes are finished before
    // reduce_to makes any Python object, and restore() in saving.cpp turns them back into a
    // Problem.
    return reduce_to(interruptible([&] { return serial::to_bytes(handle); }));
  });
}

// copy.copy and copy.deepcopy alike: a new, independent problem whose
// evaluation shares the original's tables (a pickle still carries them whole).
PyObject* copy_of(PyObject* self) {
  return guarded([&] {
    ProblemHandle& handle = receiver<ProblemHandle>(self, kProblem);
    // Tested ahead of with_lock, so that the refusal speaks of copying.
    if (handle.broken())
      throw Rejection("cannot copy a problem that an earlier internal failure broke");
    // Only the copying itself needs the original's lock. The result goes behind a new handle, so
    // later calls on either problem go through separate handles.
    std::unique_ptr<Problem> copy = handle.with_lock([](Problem& p) { return copy_problem(p); });
    return wrap(kProblem, ProblemHandle(std::move(copy)));
  });
}

PyObject* shallow_copy(PyObject* self, PyObject*) { return copy_of(self); }

PyObject* deep_copy(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kDeepCopy, args, kwargs);  // the memo: nothing inside refers back to Python
    // copy_of is guarded itself, so a failure in it comes back as NULL with the error set and is
    // passed on unchanged.
    return copy_of(self);
  });
}

}  // namespace

PyMethodDef* problem_methods() {
  // Built on the first call and never freed, because the class and its method objects keep
  // pointing at the entries. method_cast hides a function's real type from the compiler, so the
  // flags must be matched by hand: METH_NOARGS for functions of two parameters, kStatic or
  // kInstance for those of three.
  static PyMethodDef* const table = method_table({
      {method_cast(array_problem), kStatic, kArrayProblem},
      {method_cast(set_eval_type), kInstance, kSetEvalType},
      {method_cast(set_move_type), kInstance, kSetMoveType},
      {method_cast(reset), METH_NOARGS, kReset},
      {method_cast(eval), METH_NOARGS, kEval},
      {method_cast(set_seed), kInstance, kSetSeed},
      {method_cast(state), METH_NOARGS, kState},
      {method_cast(best_state), METH_NOARGS, kBestState},
      {method_cast(set_state), kInstance, kSetState},
      {method_cast(reduce), METH_NOARGS, kReduce},
      {method_cast(shallow_copy), METH_NOARGS, kCopy},
      {method_cast(deep_copy), kInstance, kDeepCopy},
  });
  return table;
}
// The template argument must be the type that wrap() was given for kProblem, since the stored
// pointer is cast back unchecked before it is deleted.
void dealloc_problem(PyObject* self) { dealloc_wrapper<ProblemHandle>(self); }

}  // namespace vornik::py
