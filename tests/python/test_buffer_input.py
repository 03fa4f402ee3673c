"""Matrices and weights through the buffer protocol (numpy, array.array, memoryview):
every numeric element type, byte order and memory layout gives the same doubles as
the equivalent nested lists, no element is read through Python, and a wrong
dimension or format is a TypeError saying what was expected."""

import array
import random

import pytest

import vornik
from conftest import IS_PYPY

P, M, E = vornik.Problem, vornik.MoveType, vornik.Evaluation

try:
    import numpy as np
except ImportError:  # pragma: no cover - numpy is installed by scripts/setup.sh
    np = None
needs_numpy = pytest.mark.skipif(
    np is None, reason="numpy does not install under this interpreter" if IS_PYPY else "no numpy"
)

N = 7


def values_seen(evaluation, states):
    """eval of each state: equal tables give equal values bit for bit."""
    p = P.array_problem(M.swap(), evaluation)
    out = []
    for s in states:
        p.set_state(s)
        out.append(p.eval().hex())
    return out


def some_states(n, count=12, seed=5):
    rnd = random.Random(seed)
    states = [list(range(n))]
    for _ in range(count):
        s = list(range(n))
        rnd.shuffle(s)
        states.append(s)
    return states


def build(kind, table, other=None):
    if kind == "tsp":
        return E.tsp(table)
    if kind == "qap":
        return E.qap(table, other if other is not None else table)
    return getattr(E, kind)(table, 9.0)


def entries(dtype, rnd, shape):
    """Entries every dtype holds exactly (small, signed only where the type is)."""
    import numpy  # noqa: F401 - only called when numpy is there

    signed = np.dtype(dtype).kind in "fi"
    low = -40 if signed else 0
    values = np.array([[rnd.randint(low, 90) for _ in range(shape[-1])] for _ in range(shape[0])])
    if np.dtype(dtype).kind == "f":
        values = values / 8.0  # exact binary fractions
    return values.astype(dtype).reshape(shape)


DTYPES = [
    "float64",
    "float32",
    "float16",
    "int8",
    "int16",
    "int32",
    "int64",
    "uint8",
    "uint16",
    "uint32",
    "uint64",
    ">f8",
    ">i4",
    "<u2",
    "bool",
]


@needs_numpy
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("kind", ["tsp", "qap"])
@pytest.mark.parametrize("layout", ["C", "F", "strided", "reversed", "asymmetric"])
def test_matrix_buffer_gives_the_list_values(dtype, kind, layout):
    rnd = random.Random(hash((dtype, kind, layout)) & 0xFFFF)
    base = entries(dtype, rnd, (2 * N, 2 * N))
    if layout != "asymmetric":
        base = np.triu(base) + np.triu(base, 1).T  # symmetric, so the fast reversal applies
    if layout == "C":
        table = np.ascontiguousarray(base[:N, :N])
    elif layout == "F":
        table = np.asfortranarray(base[:N, :N])
    elif layout == "strided":
        table = base[::2, ::2]
    elif layout == "reversed":
        table = base[N - 1 :: -1, N - 1 :: -1]
    else:
        table = base[:N, :N]
    as_lists = [[float(x) for x in row] for row in table.tolist()]
    states = some_states(N)
    assert values_seen(build(kind, table), states) == values_seen(build(kind, as_lists), states)


@needs_numpy
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("kind", ["empty_bins", "empty_space", "empty_space_exp"])
def test_weight_buffer_gives_the_list_values(dtype, kind):
    rnd = random.Random(len(dtype))
    w = (
        np.abs(entries(dtype, rnd, (1, 2 * N)))[0]
        if np.dtype(dtype).kind != "b"
        else entries(dtype, rnd, (1, 2 * N))[0]
    )
    states = some_states(N)
    for weights in (w[:N], w[::2], w[::-1][:N]):
        as_list = [float(x) for x in weights.tolist()]
        assert values_seen(build(kind, weights), states) == values_seen(
            build(kind, as_list), states
        )


@needs_numpy
def test_mixed_inputs_rows_of_arrays_and_a_list_beside_an_array():
    rnd = random.Random(3)
    d = entries("float64", rnd, (N, N))
    f = entries("int32", rnd, (N, N))
    states = some_states(N)
    want = values_seen(E.qap(d.tolist(), f.tolist()), states)
    assert values_seen(E.qap(list(d), f), states) == want  # a list of 1-D rows
    assert values_seen(E.qap(d, f.tolist()), states) == want
    assert values_seen(E.tsp(list(d)), states) == values_seen(E.tsp(d.tolist()), states)


@needs_numpy
def test_non_square_and_empty_arrays_behave_as_their_lists():
    wide = np.arange(12.0).reshape(3, 4)  # rows longer than the matrix: read as given
    assert values_seen(E.tsp(wide), [[0, 1, 2], [2, 0, 1]]) == values_seen(
        E.tsp(wide.tolist()), [[0, 1, 2], [2, 0, 1]]
    )
    assert values_seen(E.qap(np.zeros((0, 0)), np.zeros((0, 0))), [[]]) == ["0x0.0p+0"]
    with pytest.raises(vornik_failure()):
        E.tsp(np.zeros((3, 0)))  # rows too short for the symmetry test, as [[], [], []]


def vornik_failure():
    from conftest import InternalFailure

    return InternalFailure


@needs_numpy
def test_no_element_is_read_through_python():
    class Hostile(np.ndarray):
        def __getitem__(self, key):
            raise AssertionError("read through __getitem__")

        def __iter__(self):
            raise AssertionError("read through __iter__")

        def __len__(self):
            raise AssertionError("read through __len__")

    d = np.arange(16.0).reshape(4, 4)
    d = (d + d.T).view(Hostile)
    w = np.arange(5.0).view(Hostile)
    E.tsp(d)
    E.qap(d, d)
    E.empty_bins(w, 3.0)


def test_standard_library_buffers():
    flat = array.array("d", [0, 1, 2, 1, 0, 3, 2, 3, 0])
    square = memoryview(flat).cast("B").cast("d", (3, 3))
    assert values_seen(E.tsp(square), [[0, 1, 2]]) == values_seen(
        E.tsp([[0, 1, 2], [1, 0, 3], [2, 3, 0]]), [[0, 1, 2]]
    )
    assert values_seen(E.empty_space(array.array("h", [4, 4, 4]), 10), [[0, 1, 2]]) == [(8.0).hex()]


@pytest.mark.parametrize(
    "call,message",
    [
        (
            lambda: E.tsp(array.array("d", [1.0, 2.0])),
            "argument 'distance_matrix': expected a 2-D array of numbers, got a 1-D buffer",
        ),
        (
            lambda: E.empty_bins(
                memoryview(array.array("d", [1.0] * 4)).cast("B").cast("d", (2, 2)), 1.0
            ),
            "argument 'weights': expected a 1-D array of numbers, got a 2-D buffer",
        ),
        (
            lambda: E.qap([[0.0]], memoryview(b"ab").cast("c")),
            "argument 'flow_matrix': expected an array of numbers (float64, float32, float16, "
            "signed or unsigned integers), got buffer format 'c'",
        ),
    ],
)
def test_wrong_buffers_are_type_errors_naming_the_argument(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


@needs_numpy
@pytest.mark.parametrize(
    "call,message",
    [
        (
            lambda: E.tsp(np.zeros((2, 2, 2))),
            "argument 'distance_matrix': expected a 2-D array of numbers, got a 3-D buffer",
        ),
        (
            lambda: E.tsp(np.zeros(3)),
            "argument 'distance_matrix': expected a 2-D array of numbers, got a 1-D buffer",
        ),
        (
            lambda: E.qap(np.zeros((2, 2)), np.zeros((2, 2), dtype=complex)),
            "argument 'flow_matrix': expected an array of numbers (float64, float32, float16, "
            "signed or unsigned integers), got buffer format 'Zd'",
        ),
        (
            lambda: E.empty_space_exp(np.zeros((2, 2)), 1.0),
            "argument 'weights': expected a 1-D array of numbers, got a 2-D buffer",
        ),
        (
            lambda: E.empty_bins(np.array(["a", "b"]), 1.0),
            "argument 'weights': expected an array of numbers (float64, float32, float16, "
            "signed or unsigned integers), got buffer format '1w'",
        ),
    ],
)
def test_wrong_numpy_arrays_are_type_errors_naming_the_argument(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


@needs_numpy
def test_object_arrays_are_read_as_sequences():
    d = np.array([[0, 2, 3], [2, 0, 1], [3, 1, 0]], dtype=object)
    assert values_seen(E.tsp(d), [[0, 1, 2]]) == [(6.0).hex()]
    with pytest.raises(TypeError, match="^argument 'distance_matrix': "):
        E.tsp(np.array([[0, "x"], [1, 0]], dtype=object))
