"""Problem.state, best_state and set_state: the permutation read back and set, the
refusals that leave the problem as it was, integer arrays through the buffer protocol,
and a broken problem refusing every one of them."""

import array
import random

import pytest

import vornik
from conftest import IS_PYPY, InternalFailure, ref_value, sym_matrix

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)

try:
    import numpy as np
except ImportError:  # pragma: no cover - numpy is installed by scripts/setup.sh
    np = None
needs_numpy = pytest.mark.skipif(
    np is None, reason="numpy does not install under this interpreter" if IS_PYPY else "no numpy"
)


def tour(n=6, seed=1):
    return P.array_problem(M.swap(), E.tsp(sym_matrix(n, seed)))


def test_fresh_problem_reads_the_identity():
    p = tour()
    assert p.state() == p.best_state() == list(range(6))
    assert all(type(x) is int for x in p.state())


@pytest.mark.parametrize(
    "given",
    [
        [3, 1, 5, 0, 2, 4],
        (3, 1, 5, 0, 2, 4),
        array.array("q", [3, 1, 5, 0, 2, 4]),
        array.array("B", [3, 1, 5, 0, 2, 4]),
        memoryview(array.array("i", [3, 1, 5, 0, 2, 4])),
        bytes([3, 1, 5, 0, 2, 4]),
    ],
    ids=["list", "tuple", "array-q", "array-B", "memoryview", "bytes"],
)
def test_set_state_takes_any_integer_sequence(given):
    p = tour()
    p.set_state(given)
    assert p.state() == p.best_state() == [3, 1, 5, 0, 2, 4]
    assert p.eval() == ref_value(("tsp", sym_matrix(6, 1)), [3, 1, 5, 0, 2, 4])


def test_set_state_is_the_next_runs_start_and_reset_returns_to_the_identity():
    p = tour(9, 4)
    start = [8, 0, 7, 1, 6, 2, 5, 3, 4]
    p.set_state(start)
    log = L.tabu_search(True, p, T.max_iterations(0)).run()
    assert log[0][1] == ref_value(("tsp", sym_matrix(9, 4)), start)
    p.reset()
    assert p.state() == p.best_state() == list(range(9))


def test_state_and_best_state_differ_after_annealing():
    """Annealing leaves its last state; best_state is where the logged best was."""
    p = tour(12, 5)
    log = L.simulated_annealing(
        400,
        True,
        p,
        T.max_iterations(400),
        vornik.Cooling.geometric_cooling(0.95),
        vornik.IterationsPerTemp.cnst_iter_temp(20),
    ).run()
    d = sym_matrix(12, 5)
    assert ref_value(("tsp", d), p.best_state()) == log[-1][1]
    assert ref_value(("tsp", d), p.state()) == log[-1][2] == p.eval()
    assert p.state() != p.best_state()  # this seed accepts worsening moves at the end
    assert sorted(p.best_state()) == list(range(12))


@pytest.mark.parametrize(
    "given,message",
    [
        ([0, 1, 2, 3, 4], "state has 5 entries but the problem has size 6"),
        ([0, 1, 2, 3, 4, 5, 6], "state has 7 entries but the problem has size 6"),
        ([], "state has 0 entries but the problem has size 6"),
        ([0, 1, 6, 3, 4, 7], "state[2] = 6 is out of range 0..5"),
        ([0, 1, 2, -1, 4, 5], "state[3] = -1 is out of range 0..5"),
        ([5, 1, 2, 1, 4, 5], "value 1 appears twice in state, at positions 1 and 3"),
        ([0, 0, 0, 0, 0, 0], "value 0 appears twice in state, at positions 0 and 1"),
    ],
)
def test_set_state_refuses_what_is_not_a_permutation(given, message):
    p = tour()
    p.set_state([1, 0, 2, 3, 4, 5])
    L.simulated_annealing(
        100,
        True,
        p,
        T.max_iterations(50),
        vornik.Cooling.geometric_cooling(0.9),
        vornik.IterationsPerTemp.cnst_iter_temp(10),
    ).run()
    state, best, value = p.state(), p.best_state(), p.eval()
    with pytest.raises(ValueError) as info:
        p.set_state(given)
    assert str(info.value) == message
    assert (p.state(), p.best_state(), p.eval()) == (state, best, value)


@pytest.mark.parametrize(
    "given,error,message",
    [
        (
            [0, 1.0, 2],
            TypeError,
            "argument 'state': 'float' object cannot be interpreted as an integer",
        ),
        ("012", TypeError, "argument 'state': 'str' object cannot be converted to a list"),
        (5, TypeError, "argument 'state': 'int' object cannot be converted to 'Sequence'"),
        ([0, 2**64, 1], OverflowError, "int does not fit a signed 64-bit integer"),
        (
            array.array("d", [0, 1, 2]),
            TypeError,
            "argument 'state': expected an array of integers, got buffer format 'd'",
        ),
    ],
)
def test_set_state_conversion_errors(given, error, message):
    p = tour(3)
    with pytest.raises(error) as info:
        p.set_state(given)
    assert str(info.value) == message
    assert p.state() == list(range(3))


def test_empty_problem_takes_the_empty_state():
    p = P.array_problem(M.swap(), E.empty_bins([], 3.0))
    p.set_state([])
    assert p.state() == p.best_state() == []


def test_broken_problem_refuses_the_state_methods():
    p = P.array_problem(M.swap(), E.tsp([]))
    with pytest.raises(InternalFailure):
        p.eval()  # a tsp without cities breaks the problem
    for call in (p.state, p.best_state, lambda: p.set_state([]), lambda: p.set_state([1])):
        with pytest.raises(InternalFailure):
            call()
    # An argument that cannot convert is refused before the problem is touched,
    # as by every other method (set_seed("x") is a TypeError on a broken problem too).
    with pytest.raises(TypeError, match="argument 'state'"):
        p.set_state("012")


def test_state_round_trips_at_size_100000():
    n = 100_000
    perm = list(range(n))
    random.Random(7).shuffle(perm)
    p = P.array_problem(M.swap(), E.empty_bins([1.0] * n, 10.0))
    p.set_state(perm)
    assert p.state() == perm and p.best_state() == perm


@needs_numpy
@pytest.mark.parametrize(
    "dtype",
    ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", ">i4", "<i8"],
)
def test_set_state_from_numpy_integer_arrays(dtype):
    p = tour()
    p.set_state(np.array([3, 1, 5, 0, 2, 4], dtype=dtype))
    assert p.state() == [3, 1, 5, 0, 2, 4]
    p.set_state(np.array([9, 0, 9, 1, 9, 2, 9, 3, 9, 4, 9, 5], dtype=dtype)[1::2][::-1])
    assert p.state() == [5, 4, 3, 2, 1, 0]


@needs_numpy
@pytest.mark.parametrize(
    "given,error,message",
    [
        (
            lambda: np.arange(6, dtype=np.float64),
            TypeError,
            "argument 'state': expected an array of integers, got buffer format 'd'",
        ),
        (
            lambda: np.arange(6).reshape(2, 3),
            TypeError,
            "argument 'state': expected a 1-D array of integers, got a 2-D buffer",
        ),
        (
            lambda: np.array([0, 1, 2, 3, 4, 2**64 - 1], dtype=np.uint64),
            OverflowError,
            "element 5 does not fit a signed 64-bit integer",
        ),
        (
            lambda: np.array([0, 1, 2, 3, 4, -5], dtype=np.int8),
            ValueError,
            "state[5] = -5 is out of range 0..5",
        ),
        (
            lambda: np.array([0, 1, 2, 3, 4, 4], dtype=np.uint16),
            ValueError,
            "value 4 appears twice in state, at positions 4 and 5",
        ),
    ],
)
def test_set_state_numpy_refusals(given, error, message):
    p = tour()
    with pytest.raises(error) as info:
        p.set_state(given())
    assert str(info.value) == message
    assert p.state() == list(range(6))


@needs_numpy
def test_numpy_state_of_size_100000():
    n = 100_000
    perm = np.random.default_rng(3).permutation(n)
    p = P.array_problem(M.swap(), E.empty_bins(np.ones(n), 10.0))
    p.set_state(perm)
    assert p.state() == perm.tolist() == p.best_state()
