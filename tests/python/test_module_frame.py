"""The module's object model, argument matching and conversions."""

import importlib
import inspect
import re
import sys
import weakref
from pathlib import Path

import pytest

import surface_records as records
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


FUNCTIONS = [
    "benchmark",
    "read_tsplib_tour",
    "write_tsplib_tour",
    "read_qaplib_solution",
    "write_qaplib_solution",
]


def test_all_lists_classes_then_functions():
    assert vornik.__all__ == CLASSES + FUNCTIONS
    assert all(getattr(vornik, name).__module__ == "vornik" for name in FUNCTIONS)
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


STATIC_METHODS = [m for m in records.every_public_method() if m.owner and m.static]
INSTANCE_METHODS = [m for m in records.every_public_method() if m.owner and not m.static]


@pytest.mark.parametrize("method", STATIC_METHODS, ids=lambda m: m.qualname)
def test_static_method_signatures(method):
    """The text signature both interpreters show is the one the record gives."""
    function = getattr(getattr(vornik, method.owner), method.name)
    expected = "(%s)" % method.parameter_text()
    assert function.__text_signature__ == expected
    assert str(inspect.signature(function)) == expected


def test_method_order_and_no_extra_public_methods():
    for cls_name in CLASSES:
        cls = getattr(vornik, cls_name)
        public = [n for n in vars(cls) if not n.startswith("_")]
        _, methods = records.CLASSES[cls_name]
        assert sorted(public) == sorted(m.name for m in records.public(methods))


@pytest.mark.skipif(
    IS_PYPY, reason="PyPy gives instance methods of extension types no __text_signature__"
)
@pytest.mark.parametrize("method", INSTANCE_METHODS, ids=lambda m: m.qualname)
def test_instance_method_signatures(method):
    function = getattr(getattr(vornik, method.owner), method.name)
    params = method.parameter_text()
    assert function.__text_signature__ == ("($self, %s)" % params if params else "($self)")


@pytest.mark.parametrize("function", records.public(records.FUNCTIONS), ids=lambda m: m.name)
def test_function_signatures(function):
    assert str(inspect.signature(getattr(vornik, function.name))) == (
        "(%s)" % function.parameter_text()
    )


@pytest.mark.parametrize("method", list(records.every_public_method()), ids=lambda m: m.qualname)
def test_doc_strings_are_the_records(method):
    """help() shows the text the stub shows (None where the record has none)."""
    if IS_PYPY and method.owner and not method.static:
        pytest.skip("PyPy gives instance methods of extension types no __doc__")
    owner = getattr(vornik, method.owner) if method.owner else vornik
    assert getattr(owner, method.name).__doc__ == (method.doc or None)


@pytest.mark.parametrize("cls_name", CLASSES)
def test_class_doc_strings_are_the_records(cls_name):
    doc, _ = records.CLASSES[cls_name]
    assert doc and getattr(vornik, cls_name).__doc__ == doc


def test_signature_examples():
    """A few signatures spelled out, so that the rendering itself is checked."""
    assert str(inspect.signature(vornik.MoveType.swap)) == "(seed=None)"
    assert str(inspect.signature(vornik.Evaluation.tsp_from_tsplib)) == "(file, *, points=None)"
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


class Lengthy:
    """A sequence of the given items whose __len__ raises `exc` (None: no
    __len__ at all, only __getitem__)."""

    def __init__(self, items, exc):
        self.items = list(items)
        self.exc = exc

    def __getitem__(self, k):
        return self.items[k]


class RaisingLength(Lengthy):
    def __len__(self):
        if isinstance(self.exc, int):
            return self.exc
        raise self.exc


class LengthError(Exception):
    pass


def _sequence_arguments():
    """(parameter, call taking the sequence, the items that make it valid)."""
    T, M, E, P = vornik.Termination, vornik.MoveType, vornik.Evaluation, vornik.Problem
    d = [[0.0, 1.0], [1.0, 0.0]]
    problem = P.array_problem(M.swap(), E.tsp(d))
    search = vornik.LocalSearch.steepest_descent(True, problem, T.max_iterations(1))
    return [
        ("weights", lambda s: E.empty_bins(s, 1.0), [1.0, 2.0]),
        ("distance_matrix", lambda s: E.tsp(s), d),
        ("distance_matrix", lambda s: E.tsp([s, [1.0, 0.0]]), [0.0, 1.0]),  # a row
        ("flow_matrix", lambda s: E.qap(d, s), d),
        ("a", lambda s: E.qap_full(s, d), d),
        ("xy", lambda s: E.tsp_from_coords(s), [(0.0, 0.0), (1.0, 1.0)]),
        ("state", lambda s: problem.set_state(s), [1, 0]),
        ("move_array", lambda s: M.multi_neighbor(s), [M.swap(), M.reverse()]),
        ("weights", lambda s: M.multi_neighbor([M.swap(), M.reverse()], s), [1.0, 2.0]),
        ("vec", lambda s: T.multi_crit_and(s), [T.max_iterations(1)]),
        ("vec", lambda s: T.multi_crit_or(s), [T.max_iterations(1)]),
        ("algorithms", lambda s: vornik.benchmark(s, [problem]), [search]),
        ("problems", lambda s: vornik.benchmark([search], s), [problem]),
        ("seeds", lambda s: vornik.benchmark([search], [problem], seeds=s), [3]),
    ]


SEQUENCE_ARGUMENTS = _sequence_arguments()


@pytest.mark.parametrize(
    "exc",
    [LengthError("len"), KeyboardInterrupt(), MemoryError(), TypeError("own"), -1],
    ids=["error", "interrupt", "memory", "typeerror", "negative"],
)
@pytest.mark.parametrize("name,call,items", SEQUENCE_ARGUMENTS, ids=lambda x: str(x)[:20])
def test_an_exception_from_len_propagates(name, call, items, exc):
    want = ValueError if isinstance(exc, int) else type(exc)
    with pytest.raises(want) as info:
        call(RaisingLength(items, exc))
    if not isinstance(exc, int):
        # the sequence's own exception, or for a TypeError the parameter's
        # prefix with it as the cause
        got = info.value
        assert got is exc or got.__cause__ is exc
        if isinstance(exc, TypeError):
            assert str(got) == f"argument '{name}': own"


@pytest.mark.parametrize("name,call,items", SEQUENCE_ARGUMENTS, ids=lambda x: str(x)[:20])
def test_sequences_without_len_or_with_a_lying_one_are_read(name, call, items):
    call(Lengthy(items, None))
    for lie in (0, 1, 2**40):
        call(RaisingLength(items, lie))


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


def test_version_is_the_projects():
    pyproject = (Path(__file__).resolve().parents[2] / "pyproject.toml").read_text()
    (version,) = re.findall(r'^version = "([^"]+)"$', pyproject, re.M)
    assert vornik.__version__ == version
    assert "__version__" not in vornik.__all__
