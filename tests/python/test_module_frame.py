"""The module's object model, argument matching and conversions."""

import importlib
import inspect
import sys
import weakref

import pytest

import vornik
from conftest import IS_PYPY, InternalFailure

CLASSES = [
    "LocalSearch",
    "Problem",
    "Termination",
    "IterationsPerTemp",
    "Cooling",
    "Evaluation",
    "MoveType",
]


def test_all_lists_classes_then_benchmark():
    assert vornik.__all__ == CLASSES + ["benchmark"]
    assert vornik.benchmark.__module__ == "vornik"
    assert vornik.__doc__ in ("", None)


def test_repeated_import_gives_same_module():
    again = importlib.import_module("vornik")
    assert again is vornik
    assert importlib.reload(vornik) is vornik or sys.modules["vornik"] is vornik


@pytest.mark.parametrize("name", CLASSES)
def test_classes_cannot_be_constructed(name):
    cls = getattr(vornik, name)
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls()
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls(1, x=2)


def make_instances():
    m = vornik.MoveType.swap(seed=1)
    e = vornik.Evaluation.tsp([[0, 1], [1, 0]])
    p = vornik.Problem.array_problem(m, e)
    t = vornik.Termination.always_true()
    return {
        "MoveType": m,
        "Evaluation": e,
        "Problem": p,
        "Termination": t,
        "Cooling": vornik.Cooling.geometric_cooling(0.5),
        "IterationsPerTemp": vornik.IterationsPerTemp.cnst_iter_temp(3),
        "LocalSearch": vornik.LocalSearch.steepest_descent(True, p, t),
    }


def test_instances_have_no_attributes_and_no_weakrefs():
    for name, obj in make_instances().items():
        assert type(obj).__name__ == name
        with pytest.raises(AttributeError):
            obj.anything = 1
        if not IS_PYPY:  # PyPy shows a __dict__ and weakly references every object
            assert not hasattr(obj, "__dict__")
            with pytest.raises(TypeError):
                weakref.ref(obj)


@pytest.mark.parametrize("name", CLASSES)
def test_classes_cannot_be_subclassed(name):
    with pytest.raises(TypeError):
        type("Sub", (getattr(vornik, name),), {})


def test_default_repr_and_identity_equality():
    a = vornik.MoveType.swap(seed=1)
    b = vornik.MoveType.swap(seed=1)
    assert a != b and a == a
    assert hash(a) != hash(b) or a is not b
    assert "MoveType object at" in repr(a)


STATIC_SIGNATURES = {
    (
        "LocalSearch",
        "simulated_annealing",
    ): "(start_temp, minimize, problem, termination_function, cooling_function, iterations_temperature)",
    ("LocalSearch", "steepest_descent"): "(minimize, problem, termination_function)",
    (
        "LocalSearch",
        "tabu_search",
    ): "(minimize, problem, termination_function, tabu_list_size=None)",
    ("LocalSearch", "vns"): "(minimize, problem, termination_function)",
    ("LocalSearch", "robust_tabu_search"): (
        "(minimize, problem, termination_function, seed=None, tenure_min=None, "
        "tenure_max=None, aspiration=True, diversification=None, perturb=True, stagnation=None)"
    ),
    (
        "LocalSearch",
        "iterated_local_search",
    ): "(minimize, problem, termination_function, seed=None, neighbors=None)",
    ("Problem", "array_problem"): "(move_type, evaluation)",
    ("Termination", "max_sec"): "(max_sec)",
    ("Termination", "always_true"): "()",
    ("Termination", "max_iterations"): "(max_iterations)",
    ("Termination", "min_temp"): "(min_temp)",
    ("Termination", "multi_crit_and"): "(vec)",
    ("Termination", "multi_crit_or"): "(vec)",
    ("Termination", "must_improve"): "()",
    ("Termination", "no_improve"): "(iter_without_imp)",
    ("IterationsPerTemp", "cnst_iter_temp"): "(iterations)",
    ("Cooling", "geometric_cooling"): "(alpha)",
    ("Evaluation", "empty_bins"): "(weights, max_fill)",
    ("Evaluation", "empty_space"): "(weights, max_fill)",
    ("Evaluation", "empty_space_exp"): "(weights, max_fill)",
    ("Evaluation", "tsp"): "(distance_matrix)",
    ("Evaluation", "qap"): "(distance_matrix, flow_matrix)",
    ("Evaluation", "qap_full"): "(a, b)",
    ("Evaluation", "tsp_from_dist_matrix"): "(file)",
    ("Evaluation", "tsp_from_coord2d"): "(file)",
    ("Evaluation", "tsp_from_dms"): "(file)",
    ("Evaluation", "tsp_from_coords"): "(xy, edge_weight_type=None)",
    ("Evaluation", "tsp_from_tsplib"): "(file, *, points=None)",
    ("Evaluation", "qap_from_qaplib"): "(file)",
    ("MoveType", "swap"): "(seed=None)",
    ("MoveType", "reverse"): "(seed=None)",
    ("MoveType", "swap_tsp"): "(seed=None)",
    ("MoveType", "or_opt"): "(seed=None)",
    ("MoveType", "multi_neighbor"): "(move_array, weights=None)",
}

INSTANCE_METHODS = {
    "LocalSearch": {
        "run": "*, log=True, progress=None",
        "reset": "",
        "set_problem": "problem",
        "set_termination": "termination_function",
    },
    "Evaluation": {"greedy_tour": ""},
    "Problem": {
        "set_eval_type": "eval_type",
        "set_move_type": "move_type",
        "reset": "",
        "eval": "",
        "set_seed": "seed",
        "state": "",
        "best_state": "",
        "set_state": "state",
    },
}


@pytest.mark.parametrize("key", sorted(STATIC_SIGNATURES))
def test_static_method_signatures(key):
    cls, name = key
    method = getattr(getattr(vornik, cls), name)
    assert method.__text_signature__ == STATIC_SIGNATURES[key]
    assert str(inspect.signature(method)) == STATIC_SIGNATURES[key]


def test_method_order_and_no_extra_public_methods():
    for cls_name in CLASSES:
        cls = getattr(vornik, cls_name)
        public = [n for n in vars(cls) if not n.startswith("_")]
        expected = [n for (c, n) in STATIC_SIGNATURES if c == cls_name] + list(
            INSTANCE_METHODS.get(cls_name, {})
        )
        assert sorted(public) == sorted(expected)


@pytest.mark.skipif(
    IS_PYPY, reason="PyPy gives instance methods of extension types no __text_signature__"
)
def test_instance_method_signatures():
    for cls_name, methods in INSTANCE_METHODS.items():
        for name, param in methods.items():
            method = getattr(getattr(vornik, cls_name), name)
            expected = "($self, %s)" % param if param else "($self)"
            assert method.__text_signature__ == expected
    assert str(inspect.signature(vornik.benchmark)) == (
        "(algorithms, problems, termination_function=None, runs=None, seeds=None, *, log=True)"
    )


MATCHING_CASES = [
    (
        lambda: vornik.Problem.array_problem(vornik.MoveType.swap()),
        "Problem.array_problem() missing 1 required positional argument: 'evaluation'",
    ),
    (
        lambda: vornik.Problem.array_problem(),
        "Problem.array_problem() missing 2 required positional arguments: 'move_type' and 'evaluation'",
    ),
    (
        lambda: vornik.LocalSearch.steepest_descent(),
        "LocalSearch.steepest_descent() missing 3 required positional arguments: 'minimize', 'problem', and 'termination_function'",
    ),
    (
        lambda: vornik.LocalSearch.simulated_annealing(1, True),
        "LocalSearch.simulated_annealing() missing 4 required positional arguments: 'problem', 'termination_function', 'cooling_function', and 'iterations_temperature'",
    ),
    (
        lambda: vornik.Termination.max_sec(1, 2),
        "Termination.max_sec() takes 1 positional arguments but 2 were given",
    ),
    (
        lambda: vornik.MoveType.swap(1, 2),
        "MoveType.swap() takes from 0 to 1 positional arguments but 2 were given",
    ),
    (
        lambda: vornik.benchmark(1, 2, 3, 4, 5, 6),
        "benchmark() takes from 2 to 5 positional arguments but 6 were given",
    ),
    (
        lambda: vornik.MoveType.swap(sed=1),
        "MoveType.swap() got an unexpected keyword argument 'sed'",
    ),
    (
        lambda: vornik.MoveType.multi_neighbor([], move_array=[]),
        "MoveType.multi_neighbor() got multiple values for argument 'move_array'",
    ),
    # keywords are checked in the order given, before missing parameters
    (
        lambda: vornik.Evaluation.qap(bogus=1, distance_matrix=2, other=3),
        "Evaluation.qap() got an unexpected keyword argument 'bogus'",
    ),
    # too many positional arguments is detected before keywords
    (
        lambda: vornik.Termination.min_temp(1, 2, bogus=3),
        "Termination.min_temp() takes 1 positional arguments but 2 were given",
    ),
]


@pytest.mark.parametrize("call,message", MATCHING_CASES)
def test_argument_matching_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_multiple_values_message_for_problem():
    m = vornik.MoveType.swap()
    with pytest.raises(TypeError) as info:
        vornik.Problem.array_problem(m, move_type=m)
    assert str(info.value) == "Problem.array_problem() got multiple values for argument 'move_type'"


@pytest.mark.parametrize(
    "call",
    [
        lambda: vornik.Termination.always_true(1),
        lambda: vornik.Termination.must_improve(x=1),
    ],
)
def test_argumentless_methods_refuse_arguments(call):
    with pytest.raises(TypeError):
        call()


def test_optional_none_means_absent():
    for m in (vornik.MoveType.swap(), vornik.MoveType.swap(None), vornik.MoveType.swap(seed=None)):
        assert type(m) is vornik.MoveType


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class Floaty:
    def __float__(self):
        return 2.5


class BadIndex:
    def __index__(self):
        raise ZeroDivisionError("nope")


def prefixed(info, name):
    assert str(info.value).startswith("argument '%s': " % name), str(info.value)
    assert info.value.__cause__ is not None


def test_u64_conversion():
    vornik.MoveType.swap(0)
    vornik.MoveType.swap(2**64 - 1)
    vornik.MoveType.swap(Index(5))
    vornik.MoveType.swap(True)  # bool is an int
    for bad in (-1, 2**64, 2**128):
        with pytest.raises(OverflowError) as info:
            vornik.MoveType.swap(seed=bad)
        assert not str(info.value).startswith("argument")
    for bad in (3.0, "3", b"3", [1]):
        with pytest.raises(TypeError) as info:
            vornik.MoveType.swap(seed=bad)
        prefixed(info, "seed")
    with pytest.raises(ZeroDivisionError):
        vornik.MoveType.swap(BadIndex())


def test_index_and_i32_ranges():
    vornik.Termination.max_iterations(2**32 - 1)
    vornik.Termination.max_iterations(0)
    for bad in (2**32, -1, 2**64):
        with pytest.raises(OverflowError):
            vornik.Termination.max_iterations(bad)
    vornik.Termination.min_temp(-(2**31))
    vornik.Termination.min_temp(2**31 - 1)
    for bad in (2**31, -(2**31) - 1, 2**70):
        with pytest.raises(OverflowError):
            vornik.Termination.min_temp(bad)
    with pytest.raises(TypeError) as info:
        vornik.Termination.min_temp(1.5)
    prefixed(info, "min_temp")
    vornik.Termination.max_sec(2**64 - 1)
    with pytest.raises(OverflowError):
        vornik.Termination.max_sec(2**64)


def test_f64_conversion():
    vornik.Cooling.geometric_cooling(3)
    vornik.Cooling.geometric_cooling(Floaty())
    vornik.Cooling.geometric_cooling(Index(2))
    vornik.Cooling.geometric_cooling(float("nan"))
    with pytest.raises(TypeError) as info:
        vornik.Cooling.geometric_cooling("0.5")
    prefixed(info, "alpha")
    with pytest.raises(OverflowError):
        vornik.Cooling.geometric_cooling(10**400)


def test_bool_conversion():
    p = vornik.Problem.array_problem(
        vornik.MoveType.swap(1), vornik.Evaluation.tsp([[0, 1], [1, 0]])
    )
    t = vornik.Termination.always_true()
    vornik.LocalSearch.steepest_descent(True, p, t)
    vornik.LocalSearch.steepest_descent(minimize=False, problem=p, termination_function=t)
    for bad in (1, 0, None, "True", 1.0):
        with pytest.raises(TypeError) as info:
            vornik.LocalSearch.steepest_descent(bad, p, t)
        prefixed(info, "minimize")


def test_numpy_bool_accepted():
    np = pytest.importorskip("numpy")
    p = vornik.Problem.array_problem(
        vornik.MoveType.swap(1), vornik.Evaluation.tsp([[0, 1], [1, 0]])
    )
    vornik.LocalSearch.steepest_descent(np.bool_(True), p, vornik.Termination.always_true())


def test_text_conversion():
    for bad in (b"file.txt", 3, None):
        with pytest.raises(TypeError) as info:
            vornik.Evaluation.tsp_from_coord2d(bad)
        prefixed(info, "file")


def test_list_conversion():
    assert type(vornik.Evaluation.tsp(((0, 1), (1, 0)))) is vornik.Evaluation
    vornik.Evaluation.empty_bins(range(5), 10)
    for bad in ("abc", ["ab", "cd"]):
        with pytest.raises(TypeError) as info:
            vornik.Evaluation.tsp(bad)
        prefixed(info, "distance_matrix")
    with pytest.raises(TypeError) as info:
        vornik.Evaluation.empty_bins((x for x in [1.0]), 1)
    assert (
        str(info.value)
        == "argument 'weights': 'generator' object cannot be converted to 'Sequence'"
    )
    with pytest.raises(TypeError) as info:
        vornik.Evaluation.empty_bins({1.0, 2.0}, 1)
    prefixed(info, "weights")
    with pytest.raises(TypeError) as info:
        vornik.Evaluation.empty_bins([1.0, "x"], 1)
    prefixed(info, "weights")
    with pytest.raises(TypeError) as info:
        vornik.Evaluation.qap([[0.0]], [[0.0], 5])
    prefixed(info, "flow_matrix")


def test_list_whose_length_fails_is_still_read():
    class Seq:
        def __len__(self):
            raise RuntimeError("no length")

        def __getitem__(self, k):
            if k < 3:
                return float(k)
            raise IndexError

    vornik.Evaluation.empty_bins(Seq(), 1.0)


def test_instance_conversion_messages():
    with pytest.raises(TypeError) as info:
        vornik.Problem.array_problem(1, 2)
    assert str(info.value) == "argument 'move_type': 'int' object cannot be converted to 'MoveType'"
    with pytest.raises(TypeError) as info:
        vornik.Problem.array_problem(vornik.MoveType.swap(), vornik.MoveType.swap())
    assert (
        str(info.value)
        == "argument 'evaluation': 'MoveType' object cannot be converted to 'Evaluation'"
    )
    with pytest.raises(TypeError) as info:
        vornik.Termination.multi_crit_or([vornik.Termination.always_true(), 3])
    assert str(info.value) == "argument 'vec': 'int' object cannot be converted to 'Termination'"


def test_foreign_receiver_names_the_class():
    with pytest.raises(TypeError, match="Problem"):
        vornik.Problem.eval(5)
    with pytest.raises(TypeError, match="LocalSearch"):
        vornik.LocalSearch.run(vornik.MoveType.swap())


def test_internal_failure_is_a_base_exception():
    assert issubclass(InternalFailure, BaseException)
    assert not issubclass(InternalFailure, Exception)
    with pytest.raises(InternalFailure) as info:
        vornik.Evaluation.tsp([[0.0, 1.0], []])
    assert len(info.value.args) == 1 and isinstance(info.value.args[0], str)
