// MoveType: static constructors of the neighbourhood values.
#include "common/failure.h"
#include "problem/move.h"
#include "python/errors.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/saving.h"
#include "serial/saved.h"

namespace vornik::py {
namespace {

// One parameter shared by the four simple constructors. When it is left out, build_simple seeds
// from entropy.
const Param kSeed{"seed", "Optional[_Int]", true};
// method_table takes the Python name from between the last dot and the parenthesis, here "swap".
// Its entries refer to these signatures without copying them, so they must live as long as the
// table does, as constants at namespace scope do.
const MethodSignature kSwap{"MoveType.swap()", {kSeed}, "MoveType"};
const MethodSignature kReverse{"MoveType.reverse()", {kSeed}, "MoveType"};
const MethodSignature kSwapTsp{"MoveType.swap_tsp()", {kSeed}, "MoveType"};
const MethodSignature kOrOpt{"MoveType.or_opt()", {kSeed}, "MoveType"};
// The order is what multi_neighbor relies on: index 0 is move_array and index 1 is weights.
const MethodSignature kMultiNeighbor{
    "MoveType.multi_neighbor()",
    {{"move_array", "Sequence[MoveType]"}, {"weights", "Optional[Sequence[_Float]]", true}},
    "MoveType"};
const MethodSignature kReduce{"MoveType.__reduce__()", {}};
// METH_STATIC also makes doc_of leave "$self" out of the text signature. __reduce__ goes without
// it and so shows "$self".
constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;

// The common body of the four simple constructors. The signature must be the caller's own, since
// the arguments are matched against it.
PyObject* build_simple(const MethodSignature& sig, MoveKind kind, PyObject* args,
                       PyObject* kwargs) {
  return guarded([&] {
    Args a(sig, args, kwargs);
    Xoshiro128pp generator =
        a.present(0) ? Xoshiro128pp::from_seed(a.to_u64(0)) : Xoshiro128pp::from_entropy();
    return wrap(kMoveType, MoveType::simple(kind, generator));
  });
}

PyObject* swap(PyObject*, PyObject* args, PyObject* kwargs) {
  return build_simple(kSwap, MoveKind::Swap, args, kwargs);
}
PyObject* reverse(PyObject*, PyObject* args, PyObject* kwargs) {
  return build_simple(kReverse, MoveKind::Reverse, args, kwargs);
}
PyObject* swap_tsp(PyObject*, PyObject* args, PyObject* kwargs) {
  return build_simple(kSwapTsp, MoveKind::Tsp, args, kwargs);
}

PyObject* or_opt(PyObject*, PyObject* args, PyObject* kwargs) {
  return build_simple(kOrOpt, MoveKind::OrOpt, args, kwargs);
}

PyObject* multi_neighbor(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kMultiNeighbor, args, kwargs);
    // The Refs hold the objects while the weights are read, so the loop below works on live ones.
    std::vector<Ref> items = a.to_instance_list(0, class_object(kMoveType));
    std::vector<double> weights;
    if (a.present(1)) weights = a.to_f64_list(1);
    std::vector<MoveType> members;
    members.reserve(items.size());
    for (const Ref& item : items) {
      const MoveType& member = unwrap<MoveType>(item.get());
      // Nesting is refused: each member must be a simple neighbourhood.
      if (member.is_multi()) throw Rejection("Can't have multi neighbor in multiNeighbor");
      // Copied, so the new value can take the vector over without touching the callers' objects.
      members.push_back(member);
    }
    // Equal shares by default: four members get 0.25 each. For an empty list the quotient is
    // infinite but is assigned zero times, so weights stays empty.
    if (!a.present(1)) weights.assign(members.size(), 1.0 / static_cast<double>(members.size()));
    return wrap(kMoveType, MoveType::multi_neighbor(std::move(members), std::move(weights)));
  });
}

// The pickled state is the serialised value as bytes.
PyObject* reduce(PyObject* self, PyObject*) {
  return guarded([&] { return reduce_to(serial::to_bytes(receiver<MoveType>(self, kMoveType))); });
}

}  // namespace

PyMethodDef* move_type_methods() {
  // Built on the first call and then reused. entries_of finds a table by its address, so a class
  // must keep getting this same pointer.
  static PyMethodDef* const table = method_table({
      {method_cast(swap), kStatic, kSwap},
      {method_cast(reverse), kStatic, kReverse},
      {method_cast(swap_tsp), kStatic, kSwapTsp},
      {method_cast(or_opt), kStatic, kOrOpt},
      {method_cast(multi_neighbor), kStatic, kMultiNeighbor},
      {method_cast(reduce), METH_NOARGS, kReduce},
  });
  return table;
}
void dealloc_move_type(PyObject* self) { dealloc_wrapper<MoveType>(self); }

}  // namespace vornik::py
