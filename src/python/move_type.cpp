// MoveType: static constructors of the neighbourhood values.
#include "common/failure.h"
#include "problem/move.h"
#include "python/errors.h"
#include "python/object_model.h"
#include "python/saving.h"
#include "serial/saved.h"

namespace vornik::py {
namespace {

const MethodSignature kSwap{"MoveType.swap()", {{"seed", true}}};
const MethodSignature kReverse{"MoveType.reverse()", {{"seed", true}}};
const MethodSignature kSwapTsp{"MoveType.swap_tsp()", {{"seed", true}}};
const MethodSignature kOrOpt{"MoveType.or_opt()", {{"seed", true}}};
const MethodSignature kMultiNeighbor{"MoveType.multi_neighbor()",
                                     {{"move_array"}, {"weights", true}}};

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
    std::vector<Ref> items = a.to_instance_list(0, class_object(kMoveType));
    std::vector<double> weights;
    if (a.present(1)) weights = a.to_f64_list(1);
    std::vector<MoveType> members;
    members.reserve(items.size());
    for (const Ref& item : items) {
      const MoveType& member = unwrap<MoveType>(item.get());
      if (member.is_multi()) throw Rejection("Can't have multi neighbor in multiNeighbor");
      members.push_back(member);
    }
    if (!a.present(1)) weights.assign(members.size(), 1.0 / static_cast<double>(members.size()));
    return wrap(kMoveType, MoveType::multi_neighbor(std::move(members), std::move(weights)));
  });
}

PyObject* reduce(PyObject* self, PyObject*) {
  return guarded([&] { return reduce_to(serial::to_bytes(receiver<MoveType>(self, kMoveType))); });
}

PyMethodDef g_methods[] = {
    {"swap", method_cast(swap), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "swap(seed=None)\n--\n\n"},
    {"reverse", method_cast(reverse), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "reverse(seed=None)\n--\n\n"},
    {"swap_tsp", method_cast(swap_tsp), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "swap_tsp(seed=None)\n--\n\n"},
    {"or_opt", method_cast(or_opt), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "or_opt(seed=None)\n--\n\n"},
    {"multi_neighbor", method_cast(multi_neighbor), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "multi_neighbor(move_array, weights=None)\n--\n\n"},
    {"__reduce__", method_cast(reduce), METH_NOARGS, "__reduce__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* move_type_methods() { return g_methods; }
void dealloc_move_type(PyObject* self) { dealloc_wrapper<MoveType>(self); }

}  // namespace vornik::py
