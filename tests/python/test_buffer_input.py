"""Matrices and weights through the buffer protocol (numpy, array.array, memoryview,
ctypes): every numeric element type, byte order and memory layout gives the same
doubles as the equivalent nested lists, no element is read through Python, and a
wrong dimension or format is a TypeError saying what was expected."""

import array
import ctypes
import random
import struct
import sys

import pytest

import buffer_exporter as bx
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
    with pytest.raises(ValueError, match="^'distance_matrix' has 3 rows but no entries$"):
        E.tsp(np.zeros((3, 0)))  # as [[], [], []]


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


# ---- ctypes arrays: a buffer without strides (C-contiguous by the protocol's rule)

CTYPES_NUMBERS = [
    ctypes.c_byte,
    ctypes.c_ubyte,
    ctypes.c_short,
    ctypes.c_ushort,
    ctypes.c_int,
    ctypes.c_uint,
    ctypes.c_long,
    ctypes.c_ulong,
    ctypes.c_longlong,
    ctypes.c_ulonglong,
    ctypes.c_size_t,
    ctypes.c_ssize_t,
    ctypes.c_int8,
    ctypes.c_uint16,
    ctypes.c_int32,
    ctypes.c_uint64,
    ctypes.c_float,
    ctypes.c_double,
    ctypes.c_bool,
]
CTYPES_INTEGERS = [
    t for t in CTYPES_NUMBERS if t not in (ctypes.c_float, ctypes.c_double, ctypes.c_bool)
]


def small_values(ctype, count, seed):
    rnd = random.Random(seed)
    if ctype is ctypes.c_bool:
        return [rnd.randint(0, 1) for _ in range(count)]
    return [rnd.randint(0, 90) for _ in range(count)]


def ctypes_matrix(ctype, rows):
    return ((ctype * len(rows[0])) * len(rows))(*[(ctype * len(r))(*r) for r in rows])


@pytest.mark.parametrize("ctype", CTYPES_NUMBERS, ids=lambda t: t.__name__)
@pytest.mark.parametrize("count", [1, N])
def test_ctypes_weights_give_the_list_values(ctype, count):
    w = small_values(ctype, count, count)
    states = some_states(count)
    for kind in ("empty_bins", "empty_space_exp"):
        assert values_seen(build(kind, (ctype * count)(*w)), states) == values_seen(
            build(kind, [float(x) for x in w]), states
        )


@pytest.mark.parametrize("ctype", CTYPES_NUMBERS, ids=lambda t: t.__name__)
@pytest.mark.parametrize("kind", ["tsp", "qap", "qap_full"])
def test_ctypes_matrices_give_the_list_values(ctype, kind):
    for n in (1, N):
        rows = [small_values(ctype, n, 31 * n + p) for p in range(n)]
        as_lists = [[float(x) for x in r] for r in rows]
        table = ctypes_matrix(ctype, rows)
        states = some_states(n)
        if kind == "qap_full":
            got, want = E.qap_full(table, table), E.qap_full(as_lists, as_lists)
        else:
            got, want = build(kind, table), build(kind, as_lists)
        assert values_seen(got, states) == values_seen(want, states)


@pytest.mark.parametrize("ctype", [ctypes.c_double, ctypes.c_int16, ctypes.c_float])
def test_ctypes_points_give_the_list_values(ctype):
    points = [[p % 5, (3 * p) % 7] for p in range(N)]
    states = some_states(N)
    assert values_seen(E.tsp_from_coords(ctypes_matrix(ctype, points)), states) == values_seen(
        E.tsp_from_coords(points), states
    )


@pytest.mark.parametrize("ctype", CTYPES_INTEGERS, ids=lambda t: t.__name__)
def test_ctypes_states(ctype):
    p = P.array_problem(M.swap(), E.tsp([[0.0] * N for _ in range(N)]))
    perm = list(range(N))[::-1]
    p.set_state((ctype * N)(*perm))
    assert p.state() == perm
    one = P.array_problem(M.swap(), E.tsp([[0.0]]))
    one.set_state((ctype * 1)(0))
    assert one.state() == [0]


def test_ctypes_multi_neighbor_weights():
    import pickle

    members = [M.swap(1), M.reverse(2)]
    for ctype in (ctypes.c_double, ctypes.c_float, ctypes.c_uint8):
        got = M.multi_neighbor(members, (ctype * 2)(1, 3))
        assert pickle.dumps(got) == pickle.dumps(M.multi_neighbor(members, [1.0, 3.0]))


class _Pair(ctypes.Structure):
    _fields_ = [("a", ctypes.c_int), ("b", ctypes.c_double)]


class _Either(ctypes.Union):
    _fields_ = [("a", ctypes.c_int), ("b", ctypes.c_double)]


@pytest.mark.parametrize(
    "array",
    [
        pytest.param(
            lambda: (ctypes.c_longdouble * 3)(),
            marks=pytest.mark.skipif(IS_PYPY, reason="PyPy's ctypes has no long double arrays"),
        ),
        lambda: (ctypes.c_char * 3)(),
        lambda: (ctypes.c_wchar * 3)(),
        lambda: (ctypes.c_void_p * 3)(),
        lambda: (ctypes.POINTER(ctypes.c_int) * 3)(),
        lambda: (_Pair * 3)(),
        lambda: (_Either * 3)(),  # its raw bytes, format 'B' with 8-byte items
    ],
    ids=["longdouble", "char", "wchar", "void_p", "pointer", "structure", "union"],
)
def test_ctypes_arrays_of_other_things_are_type_errors(array):
    for call in (
        lambda: E.empty_bins(array(), 1.0),
        lambda: M.multi_neighbor([M.swap(), M.reverse(), M.swap()], array()),
        lambda: P.array_problem(M.swap(), E.tsp([[0.0] * 3] * 3)).set_state(array()),
    ):
        with pytest.raises(TypeError, match="^argument '[a-z_]+': expected an array of "):
            call()
    with pytest.raises(TypeError, match="^argument 'distance_matrix': expected an array of "):
        E.tsp((type(array()) * 3)())


def test_standard_library_buffer_layouts():
    values = [3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0]
    flat = array.array("d", values)
    states = some_states(3)
    for view, items in [
        (memoryview(flat)[::-1], values[::-1]),
        (memoryview(flat)[::-2], values[::-2]),
        (memoryview(flat)[5:1:-1], values[5:1:-1]),
        (memoryview(flat)[1:4], values[1:4]),
    ]:
        n = len(items)
        assert values_seen(E.empty_space(view, 9.0), some_states(n)) == values_seen(
            E.empty_space(items, 9.0), some_states(n)
        )
    p = P.array_problem(M.swap(), E.tsp([[0.0] * 3] * 3))
    for state, want in [
        (memoryview(array.array("I", [0, 1, 2]))[::-1], [2, 1, 0]),
        (memoryview(array.array("q", [9, 1, 8, 2, 0]))[::2], [9, 8, 0]),
        (bytes([1, 2, 0]), [1, 2, 0]),
        (bytearray([2, 0, 1]), [2, 0, 1]),
        (memoryview(bytes([0, 1, 2]))[::-1], [2, 1, 0]),
    ]:
        if max(want) < 3:
            p.set_state(state)
            assert p.state() == want
        else:
            with pytest.raises(ValueError):
                p.set_state(state)
    assert values_seen(E.empty_bins(bytearray([4, 4, 4]), 10), states) == values_seen(
        E.empty_bins([4, 4, 4], 10), states
    )


def zero_size_buffers():
    out = [
        b"",
        bytearray(),
        array.array("d"),
        memoryview(b"")[::-1],
        (ctypes.c_double * 0)(),
        (ctypes.c_uint32 * 0)(),
    ]
    if np is not None:
        out += [np.zeros(0), np.zeros(0, dtype=np.uint32)[::-1], np.zeros((0, 4))[:, 1]]
    return out


@pytest.mark.parametrize("empty", zero_size_buffers(), ids=lambda b: type(b).__name__)
def test_zero_size_buffers_are_empty_lists(empty):
    assert values_seen(E.empty_space(empty, 9.0), [[]]) == [(9.0).hex()]
    assert M.multi_neighbor([], empty) is not None
    p = P.array_problem(M.swap(), E.empty_bins([], 1.0))
    if memoryview(empty).format.lstrip("<") in "dfe":
        with pytest.raises(TypeError, match="^argument 'state': expected an array of integers"):
            p.set_state(empty)
    else:
        p.set_state(empty)
        assert p.state() == []


# PyPy's own ctypes dies (SIGFPE) exporting an array of arrays with no bytes,
# memoryview() included; those are left out there.
def test_empty_matrices_through_every_exporter():
    tables = [] if IS_PYPY else [((ctypes.c_double * 0) * 0)(), ((ctypes.c_int8 * 5) * 0)()]
    if np is not None:
        tables += [np.zeros((0, 0)), np.zeros((0, 5)), np.zeros((0, 0), dtype=np.int8)]
    for t in tables:
        assert values_seen(E.qap(t, t), [[]]) == ["0x0.0p+0"]
        assert values_seen(E.qap_full(t, t), [[]]) == ["0x0.0p+0"]
        assert len(E.tsp_from_coords(t).greedy_tour()) == 0


# ---- exporters that leave fields out or set ones a reader must not follow

needs_c_api = pytest.mark.skipif(not bx.available, reason="no ctypes.pythonapi under PyPy")


@needs_c_api
def test_exporter_without_strides_is_read_as_c_contiguous():
    rows = [[0.0, 2.0, 5.0], [2.0, 0.0, 1.0], [5.0, 7.0, 0.0]]
    data = struct.pack("<9d", *(x for r in rows for x in r))
    for fmt, size in [(b"d", 8), (b"<d", 8)]:
        table = bx.exporter(data, fmt, size, 2, shape=[3, 3])
        assert values_seen(E.tsp(table), some_states(3)) == values_seen(E.tsp(rows), some_states(3))
        wide = bx.exporter(data[:48], fmt, size, 2, shape=[2, 3])  # two rows of three
        assert values_seen(E.tsp(wide), [[0, 1], [1, 0]]) == values_seen(
            E.tsp(rows[:2]), [[0, 1], [1, 0]]
        )
    state = bx.exporter(struct.pack("<4i", 3, 0, 2, 1), b"i", 4, 1, shape=[4])
    p = P.array_problem(M.swap(), E.tsp([[0.0] * 4] * 4))
    p.set_state(state)
    assert p.state() == [3, 0, 2, 1]


@needs_c_api
def test_exporter_without_shape_is_one_dimension_of_whole_items():
    data = struct.pack("<5h", 4, 4, 4, 7, 1)
    weights = bx.exporter(data, b"h", 2, 1)  # shape and strides NULL
    assert values_seen(E.empty_space(weights, 10), some_states(5)) == values_seen(
        E.empty_space([4, 4, 4, 7, 1], 10), some_states(5)
    )
    odd = bx.exporter(data + b"\x01", b"h", 2, 1)  # a trailing partial item is left out
    assert values_seen(E.empty_space(odd, 10), some_states(5)) == values_seen(
        E.empty_space([4, 4, 4, 7, 1], 10), some_states(5)
    )
    flat = bx.exporter(data[:8], b"h", 2, 2)  # claims two dimensions: read as its bytes say
    with pytest.raises(TypeError, match="expected a 2-D array of numbers, got a 1-D buffer"):
        E.tsp(flat)
    assert values_seen(E.empty_bins(flat, 10), some_states(4)) == values_seen(
        E.empty_bins([4, 4, 4, 7], 10), some_states(4)
    )


@needs_c_api
def test_indirect_and_inconsistent_exporters_are_refused():
    data = struct.pack("<4d", 1, 2, 3, 4)
    indirect = bx.exporter(data, b"d", 8, 1, shape=[4], strides=[8], suboffsets=[0])
    with pytest.raises(
        TypeError, match="^argument 'weights': 'buffer_exporter.Exporter' object cannot be "
    ):
        E.empty_bins(indirect, 1.0)  # not a sequence either
    unused = bx.exporter(data, b"d", 8, 1, shape=[4], strides=[8], suboffsets=[-1])
    assert values_seen(E.empty_bins(unused, 10.0), [[0, 1, 2, 3]]) == [(0.0).hex()]
    for shape in ([5], [3, 2]):  # more than the 32 bytes it holds
        short = bx.exporter(data, b"d", 8, len(shape), shape=shape)
        with pytest.raises(ValueError, match="^buffer of 32 bytes is too short for its shape$"):
            (E.empty_bins if len(shape) == 1 else E.tsp_from_coords)(
                short, *[1.0][: 2 - len(shape)]
            )
    huge = bx.exporter(data, b"d", 8, 2, shape=[2**62, 2**62])
    with pytest.raises(ValueError, match="too short for its shape"):
        E.qap_full(huge, huge)
    negative = bx.exporter(data, b"d", 8, 1, shape=[-4], strides=[8])
    with pytest.raises(ValueError, match=r"^buffer with a negative extent \(-4\)$"):
        E.empty_bins(negative, 1.0)


# ---- numpy dates, durations and other dtypes that are not numbers


def time_values():
    """numpy dates and durations in the shapes that reach each conversion."""
    out = []
    for dt in ("datetime64[s]", "timedelta64[ns]", "M8", "m8[D]"):
        nat = "NaT"
        out += [
            pytest.param(dt, lambda dt=dt: np.zeros((3, 3), dt), id=f"{dt}-table"),
            pytest.param(dt, lambda dt=dt: np.arange(3).astype(dt), id=f"{dt}-row"),
            pytest.param(dt, lambda dt=dt: np.full(3, nat, dt), id=f"{dt}-nat-row"),
            pytest.param(dt, lambda dt=dt: np.arange(3).astype(dt)[1], id=f"{dt}-scalar"),
        ]
    return out


def time_calls(value):
    """Every place a number, a list of numbers or of rows is taken."""
    v = value
    rows = v if v.ndim == 2 else (v.reshape(-1, 1) if v.ndim == 1 else [[v, v]] * 3)
    items = v if v.ndim == 1 else (v[0] if v.ndim == 2 else [v] * 3)
    one = v if v.ndim == 0 else v.flat[1]
    p = P.array_problem(M.swap(), E.tsp([[0.0] * 3] * 3))
    return {
        "distance_matrix": lambda: E.tsp(v if v.ndim else rows),
        "distance_matrix ": lambda: E.tsp(items),  # items where rows belong
        "flow_matrix": lambda: E.qap([[0.0] * 3] * 3, rows),
        "a": lambda: E.qap_full(rows, rows),
        "xy": lambda: E.tsp_from_coords(rows[:, :2] if hasattr(rows, "shape") else rows),
        "xy ": lambda: E.tsp_from_coords([[one, 1.0], [2.0, one]]),
        "weights": lambda: E.empty_bins(items, 3.0),
        "weights ": lambda: M.multi_neighbor([M.swap(), M.reverse(), M.swap()], items),
        "max_fill": lambda: E.empty_space([1.0], one),
        "state": lambda: p.set_state(items),
        "seed": lambda: M.swap(one),
        "max_iterations": lambda: vornik.Termination.max_iterations(one),
        "alpha": lambda: vornik.Cooling.geometric_cooling(one),
    }


@needs_numpy
@pytest.mark.parametrize("dtype,make", time_values())
def test_dates_and_durations_are_type_errors_naming_what_was_given(dtype, make):
    kind = "numpy.datetime64" if dtype.startswith(("datetime", "M")) else "numpy.timedelta64"
    for name, call in time_calls(make()).items():
        with pytest.raises(TypeError) as info:
            call()
        text = str(info.value)
        assert text.startswith(f"argument '{name.strip()}': "), (name, text)
        assert kind in text, (name, text)


@needs_numpy
@pytest.mark.parametrize("dtype", ["datetime64[s]", "timedelta64[ns]"])
@pytest.mark.parametrize("shape", [(0,), (0, 0), (0, 3), (3, 0)])
def test_empty_arrays_of_dates_and_durations_are_refused_too(dtype, shape):
    # numpy exports no buffer for them, and an empty one holds no element to refuse
    empty = np.zeros(shape, dtype)
    kind = "numpy." + dtype.split("[")[0]
    p = P.array_problem(M.swap(), E.tsp([[0.0] * 3] * 3))
    calls = {
        "distance_matrix": lambda: E.tsp(empty),
        "flow_matrix": lambda: E.qap([], empty),
        "a": lambda: E.qap_full(empty, []),
        "xy": lambda: E.tsp_from_coords(empty),
        "weights": lambda: E.empty_bins(empty, 3.0),
        "weights ": lambda: M.multi_neighbor([M.swap()], empty),
        "state": lambda: p.set_state(empty),
    }
    for name, call in calls.items():
        with pytest.raises(TypeError) as info:
            call()
        text = str(info.value)
        assert text.startswith(f"argument '{name.strip()}': "), (name, text)
        assert kind in text, (name, text)


@needs_numpy
def test_subclasses_of_dates_are_refused_too():
    class Stamp(np.timedelta64):
        pass

    with pytest.raises(TypeError, match="^argument 'max_fill': must be real number, not "):
        E.empty_bins([1.0], Stamp(5, "ns"))


@needs_numpy
@pytest.mark.parametrize(
    "dtype",
    ["complex128", "longdouble", "S3", "U2", "V4", [("a", "<i4"), ("b", "<f8")]],
    ids=["complex", "longdouble", "bytes", "str", "void", "structured"],
)
def test_arrays_of_other_dtypes_are_type_errors_naming_the_format(dtype):
    table = np.zeros((3, 3), dtype)
    fmt = memoryview(table).format
    for name, call in [
        ("distance_matrix", lambda: E.tsp(table)),
        ("a", lambda: E.qap_full(table, table)),
        ("weights", lambda: E.empty_bins(table[0], 1.0)),
        (
            "state",
            lambda: P.array_problem(M.swap(), E.empty_bins([1.0] * 3, 1.0)).set_state(table[0]),
        ),
    ]:
        with pytest.raises(TypeError) as info:
            call()
        text = str(info.value)
        assert text.startswith(f"argument '{name}': expected an array of "), text
        assert text.endswith(f", got buffer format '{fmt}'"), text


@needs_numpy
def test_numpy_scalars_that_are_numbers_convert_and_records_do_not():
    states = some_states(3)
    want = values_seen(E.empty_space([1.0, 2.0, 3.0], 4.0), states)
    for fill in (np.float16(4), np.longdouble(4), np.int8(4), np.uint64(4), np.float32(4)):
        assert values_seen(E.empty_space([1.0, 2.0, 3.0], fill), states) == want
    assert values_seen(E.empty_space(np.array([1, 2, 3], "float16"), 4.0), states) == want
    for record in (np.zeros(1, "V4")[0], np.zeros(1, [("a", "i4")])[0]):
        with pytest.raises(TypeError, match="^argument 'max_fill': must be real number, not "):
            E.empty_space([1.0], record)
        with pytest.raises(TypeError, match="^argument 'seed': 'numpy.void' object cannot be "):
            M.swap(record)


# ---- tables with rows but no entries: refused before a row is built


@needs_numpy
@pytest.mark.parametrize("rows", [1, 3, 2**40])
def test_rows_without_entries_are_refused_before_the_rows_are_built(rows):
    # (2**40, 0) holds no bytes; building its rows would take 24 TB.
    empty = np.zeros((rows, 0))
    square = np.zeros((2, 2))
    with pytest.raises(ValueError, match=f"^'distance_matrix' has {rows} rows but no entries$"):
        E.tsp(empty)
    with pytest.raises(ValueError, match=f"^'distance_matrix' has {rows} rows but no entries$"):
        E.qap(empty, square)
    with pytest.raises(ValueError, match=f"^'flow_matrix' has {rows} rows but no entries$"):
        E.qap(square, empty)
    with pytest.raises(
        ValueError, match=rf"^row 0 of 'a' has 0 entries, expected {rows} \(a square matrix\)$"
    ):
        E.qap_full(empty, square)
    with pytest.raises(ValueError, match=r"^row 0 of 'b' has 0 entries, expected 2 \(a square"):
        E.qap_full(square, np.zeros((2, 0)))
    with pytest.raises(ValueError, match=r"^'b' has 1099511627776 rows, expected 2 \(as many"):
        E.qap_full(square, np.zeros((2**40, 0)))
    with pytest.raises(
        ValueError, match=r"^argument 'xy': point 0 has 0 coordinates, expected 2 \(x, y\)$"
    ):
        E.tsp_from_coords(empty)
    with pytest.raises(ValueError, match=r"^argument 'xy': point 0 has 0 coordinates, expected 3"):
        E.tsp_from_coords(empty, "EUC_3D")


@needs_numpy
def test_wrong_shapes_of_broadcast_arrays_are_refused_before_the_rows_are_built():
    # Each holds a few bytes and would take terabytes as rows.
    tall = np.broadcast_to(np.zeros(3), (2**40, 3))
    with pytest.raises(ValueError, match=r"^argument 'xy': point 0 has 3 coordinates, expected 2"):
        E.tsp_from_coords(tall)
    with pytest.raises(ValueError, match=r"^row 0 of 'a' has 3 entries, expected 1099511627776"):
        E.qap_full(tall, tall)
    with pytest.raises(ValueError, match=r"^'b' has 1099511627776 rows, expected 2 \(as many"):
        E.qap_full(np.zeros((2, 2)), np.broadcast_to(np.zeros(2), (2**40, 2)))


def test_nested_lists_without_entries_give_the_same_refusals():
    for rows in (1, 3):
        empty = [[] for _ in range(rows)]
        with pytest.raises(ValueError, match=f"^'distance_matrix' has {rows} rows but no entries$"):
            E.tsp(empty)
        with pytest.raises(ValueError, match=f"^'flow_matrix' has {rows} rows but no entries$"):
            E.qap([[0.0]], empty)
        with pytest.raises(ValueError, match=r"^row 0 of 'a' has 0 entries, expected "):
            E.qap_full(empty, empty)
        with pytest.raises(ValueError, match=r"^argument 'xy': point 0 has 0 coordinates"):
            E.tsp_from_coords(empty)
        if not IS_PYPY:
            table = ((ctypes.c_double * 0) * rows)()
            with pytest.raises(
                ValueError, match=f"^'distance_matrix' has {rows} rows but no entries$"
            ):
                E.tsp(table)
    # rows of which some are empty stay as they were: shapes are not checked
    assert values_seen(E.qap([[0.0, 5.0], []], [[0.0, 2.0], [2.0, 0.0]]), [[0, 1]]) == [
        (10.0).hex()
    ]


# ---- an exporter whose buffer request raises

# PyPy's ctypes arrays export their buffer from Python code (__buffer__), so
# the request can raise anything, a Ctrl-C's KeyboardInterrupt included; a
# profile hook raising as that code starts is the deterministic stand-in.
pypy_ctypes = pytest.mark.skipif(not IS_PYPY, reason="CPython's ctypes exports from C")


class ExportRefused(Exception):
    pass


def raising_while_exporting(error, call, array):
    def hook(frame, event, arg):
        if event == "call" and frame.f_code.co_name == "__buffer__":
            sys.setprofile(None)
            raise error("in __buffer__")

    sys.setprofile(hook)
    try:
        return call(array)
    finally:
        sys.setprofile(None)


def c_doubles(rows):
    return (ctypes.c_double * len(rows[0]) * len(rows))(
        *[(ctypes.c_double * len(r))(*r) for r in rows]
    )


RAISING_CALLS = [
    ("weights", lambda x: E.empty_bins(x, 10.0), lambda: (ctypes.c_double * 3)(1, 2, 3)),
    ("matrix", E.tsp, lambda: c_doubles([[0, 1], [1, 0]])),
    ("points", E.tsp_from_coords, lambda: c_doubles([[0, 0], [3, 4]])),
    (
        "flows",
        lambda x: E.qap_full(x, [[0.0, 1.0], [1.0, 0.0]]),
        lambda: c_doubles([[0, 2], [2, 0]]),
    ),
    (
        "state",
        lambda x: P.array_problem(M.swap(), E.tsp([[0.0] * 3] * 3)).set_state(x),
        lambda: (ctypes.c_uint32 * 3)(2, 0, 1),
    ),
    (
        "members",
        lambda x: M.multi_neighbor([M.swap(), M.reverse()], x),
        lambda: (ctypes.c_double * 2)(1, 1),
    ),
]


@pypy_ctypes
@pytest.mark.parametrize("error", [KeyboardInterrupt, MemoryError, ExportRefused])
@pytest.mark.parametrize(
    "call, array", [c[1:] for c in RAISING_CALLS], ids=[c[0] for c in RAISING_CALLS]
)
def test_an_error_while_exporting_comes_out_of_the_call(error, call, array):
    with pytest.raises(error, match="^in __buffer__$"):
        raising_while_exporting(error, call, array())


@pypy_ctypes
@pytest.mark.parametrize("error", [BufferError, TypeError, ValueError])
@pytest.mark.parametrize(
    "call, array", [c[1:] for c in RAISING_CALLS], ids=[c[0] for c in RAISING_CALLS]
)
def test_an_exporter_that_declines_is_read_as_its_sequence(error, call, array):
    # the ways an exporter says it cannot give this kind of buffer
    raising_while_exporting(error, call, array())
