"""Evaluation.custom over native callbacks: ctypes, cffi, numba cfunc and
scipy.LowLevelCallable forms rate every move exactly as the built-in tour kind
on the same integer table, wrong signatures are refused with the expected one
shown, the evaluation refuses pickling but copies, keeps its objects alive
only as long as it lives, and runs from several threads."""

import copy
import ctypes
import gc
import pickle
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import vornik
from conftest import IS_PYPY, python_child
from custom_objectives import TABLE, tour_value

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)
N = len(TABLE)
FLAT = [float(x) for row in TABLE for x in row]
KINDS = {"swap": M.swap, "reverse": M.reverse, "swap_tsp": M.swap_tsp, "or_opt": M.or_opt}
VALUE_SIGNATURE = "double value(const uint32_t *state, uint32_t n, void *user_data)"
DELTA_SIGNATURE = (
    "double delta(const uint32_t *state, uint32_t n, uint32_t kind, uint32_t i, "
    "uint32_t j, void *user_data)"
)
CDEF = """
double tour_value(const uint32_t *s, uint32_t n, void *user_data);
double tour_delta(const uint32_t *s, uint32_t n, uint32_t kind, uint32_t i, uint32_t j,
                  void *user_data);
int wrong_result(const uint32_t *s, uint32_t n, void *user_data);
"""
U32P = ctypes.POINTER(ctypes.c_uint32)


@pytest.fixture(scope="module")
def library(tmp_path_factory):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler to build the test callbacks")
    out = tmp_path_factory.mktemp("callbacks") / "libcallbacks.so"
    source = Path(__file__).with_name("custom_callbacks.c")
    subprocess.run([compiler, "-O1", "-shared", "-fPIC", "-o", str(out), str(source)], check=True)
    return out


def ctypes_functions(path):
    lib = ctypes.CDLL(str(path))
    value, delta = lib.tour_value, lib.tour_delta
    value.restype = delta.restype = ctypes.c_double
    value.argtypes = [U32P, ctypes.c_uint32, ctypes.c_void_p]
    delta.argtypes = [U32P] + [ctypes.c_uint32] * 4 + [ctypes.c_void_p]
    return value, delta


def numba_functions():
    numba = pytest.importorskip("numba", reason="numba is not installed (none for PyPy)")
    np = pytest.importorskip("numpy")
    from numba import types

    d = np.asarray(TABLE, dtype=np.float64)
    u32p = types.CPointer(types.uint32)

    @numba.njit
    def length(s, n):
        total = 0.0
        for k in range(n - 1):
            total += d[s[k], s[k + 1]]
        return total + d[s[n - 1], s[0]]

    @numba.njit
    def flip(t, i, j):
        while i < j:
            t[i], t[j] = t[j], t[i]
            i += 1
            j -= 1

    @numba.cfunc(types.float64(u32p, types.uint32, types.voidptr))
    def value(s, n, user_data):
        return length(s, n)

    @numba.cfunc(
        types.float64(u32p, types.uint32, types.uint32, types.uint32, types.uint32, types.voidptr)
    )
    def delta(s, n, kind, i, j, user_data):
        t = np.empty(n, dtype=np.uint32)
        for k in range(n):
            t[k] = s[k]
        if kind == 1:
            flip(t, i, j)
        elif kind != 3:
            t[i], t[j] = t[j], t[i]
        else:
            form, h = j >> 28, j & ((1 << 28) - 1)
            size, back, rev = 1, form == 1, False
            if form >= 2:
                size, back, rev = 2 + (form - 2) // 4, ((form - 2) & 2) != 0, ((form - 2) & 1) != 0
            first = h - size + 1 if back else i
            if not rev:
                flip(t, first, first + size - 1)
            flip(t, i if back else i + size, h - size if back else h)
            flip(t, i, h)
        return length(t, n) - length(s, n)

    return value, delta


def forms(library):
    return {
        "ctypes": lambda: ctypes_form(library),
        "cffi": lambda: cffi_form(library),
        "numba": numba_form,
        "lowlevel": lambda: lowlevel_form(library),
    }


def ctypes_form(library):
    value, delta = ctypes_functions(library)
    return value, delta, (ctypes.c_double * len(FLAT))(*FLAT)


def cffi_form(library):
    cffi = pytest.importorskip("cffi")
    ffi = cffi.FFI()
    ffi.cdef(CDEF)
    lib = ffi.dlopen(str(library))
    return lib.tour_value, lib.tour_delta, ffi.new("double[]", FLAT)


def numba_form():
    value, delta = numba_functions()
    return value, delta, None


def lowlevel_form(library):
    scipy = pytest.importorskip("scipy", reason="scipy is not installed")
    value, delta = ctypes_functions(library)
    table = (ctypes.c_double * len(FLAT))(*FLAT)
    data = ctypes.cast(table, ctypes.c_void_p)
    wrapped = scipy.LowLevelCallable(value, data), scipy.LowLevelCallable(delta, data)
    return wrapped[0], wrapped[1], None, table


def evaluation(library, form, with_delta=True):
    made = forms(library)[form]()
    value, delta, user_data = made[:3]
    e = E.custom(N, value, delta=delta if with_delta else None, user_data=user_data)
    return e, made


def outcome(name, kind, ev):
    problem = P.array_problem(KINDS[kind](7), ev)
    if name == "steepest":
        s = L.steepest_descent(True, problem, T.always_true())
    elif name == "annealing":
        s = L.simulated_annealing(
            30,
            True,
            problem,
            T.max_iterations(400),
            vornik.Cooling.geometric_cooling(0.9),
            vornik.IterationsPerTemp.cnst_iter_temp(10),
        )
    else:
        s = L.robust_tabu_search(True, problem, T.max_iterations(60), seed=3)
    log = s.run()
    return [row[1:] for row in log], problem.state(), problem.best_state()


@pytest.mark.parametrize("with_delta", [False, True], ids=["by_value", "delta"])
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name", ["steepest", "annealing", "rts"])
@pytest.mark.parametrize("form", ["ctypes", "cffi", "numba", "lowlevel"])
def test_native_forms_rate_moves_as_the_builtin_tour_kind(library, form, name, kind, with_delta):
    ev, keep = evaluation(library, form, with_delta)
    assert P.array_problem(M.swap(1), ev).eval() == tour_value(list(range(N)))
    assert outcome(name, kind, ev) == outcome(name, kind, E.tsp(TABLE))


def wrong_forms(library):
    """(form, role) -> a callback of that form with the wrong signature."""

    def ctypes_wrong(role):
        lib = ctypes.CDLL(str(library))
        f = lib.wrong_result if role == "value" else lib.tour_value
        f.restype = ctypes.c_int if role == "value" else ctypes.c_double
        f.argtypes = [U32P, ctypes.c_uint32, ctypes.c_void_p]
        return f

    def cffi_wrong(role):
        cffi = pytest.importorskip("cffi")
        ffi = cffi.FFI()
        ffi.cdef(CDEF)
        lib = ffi.dlopen(str(library))
        return lib.wrong_result if role == "value" else lib.tour_value

    def numba_wrong(role):
        numba = pytest.importorskip("numba", reason="numba is not installed (none for PyPy)")
        from numba import types

        @numba.cfunc(types.float64(types.CPointer(types.uint32), types.uint32))
        def two(s, n):
            return 0.0

        return two

    def lowlevel_wrong(role):
        scipy = pytest.importorskip("scipy", reason="scipy is not installed")
        return scipy.LowLevelCallable(ctypes_wrong(role))

    return {
        "ctypes": ctypes_wrong,
        "cffi": cffi_wrong,
        "numba": numba_wrong,
        "lowlevel": lowlevel_wrong,
    }


PYTHON_POINTER_CHILD = """
import ctypes, sys
import vornik
from custom_objectives import TABLE, tour_delta, tour_value

E, P, M, L, T = (vornik.Evaluation, vornik.Problem, vornik.MoveType, vornik.LocalSearch,
                 vornik.Termination)
form, with_delta = sys.argv[1], sys.argv[2] == "delta"
n = len(TABLE)

def value(s, n, user_data):
    return tour_value([s[k] for k in range(n)])

def delta(s, n, kind, i, j, user_data):
    return tour_delta([s[k] for k in range(n)], kind, i, j)

if form == "ctypes":
    u32p = ctypes.POINTER(ctypes.c_uint32)
    v = ctypes.CFUNCTYPE(ctypes.c_double, u32p, ctypes.c_uint32, ctypes.c_void_p)(value)
    d = ctypes.CFUNCTYPE(ctypes.c_double, u32p, *[ctypes.c_uint32] * 4, ctypes.c_void_p)(delta)
else:
    import cffi
    ffi = cffi.FFI()
    v = ffi.callback("double(uint32_t *, uint32_t, void *)", value)
    d = ffi.callback("double(uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, void *)", delta)
ev = E.custom(n, v, delta=d) if with_delta else E.custom(n, v)
builtin = E.tsp(TABLE)
for kind in (M.swap, M.reverse):
    logs = []
    for e in (ev, builtin):
        problem = P.array_problem(kind(3), e)
        logs.append(problem.eval())
        # long enough to pass the run's first check, where it lets go of the lock
        rows = L.tabu_search(True, problem, T.max_iterations(300)).run()
        logs.append([row[1:] for row in rows])
    print(logs[:2] == logs[2:])
"""


@pytest.mark.parametrize("with_delta", ["value", "delta"])
@pytest.mark.parametrize("form", ["ctypes", "cffi"])
def test_function_pointers_over_python_functions_are_native_callbacks(form, with_delta):
    # Under PyPy such a callback takes the interpreter lock itself: called
    # while the thread held it (eval(), a run's start), it waited forever.
    if form == "cffi":
        pytest.importorskip("cffi")
    done = python_child(
        PYTHON_POINTER_CHILD, form, with_delta, timeout=120, cwd=Path(__file__).parent
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == "True\nTrue\n"


@pytest.mark.parametrize("role", ["value", "delta"])
@pytest.mark.parametrize("form", ["ctypes", "cffi", "numba", "lowlevel"])
def test_a_wrong_signature_is_a_type_error_showing_the_expected_one(library, form, role):
    wrong = wrong_forms(library)[form](role)
    good_value, good_delta, data = ctypes_form(library)
    with pytest.raises(TypeError) as caught:
        if role == "value":
            E.custom(N, wrong)
        else:
            E.custom(N, good_value, delta=wrong, user_data=data)
    text = str(caught.value)
    assert ("argument '%s'" % role) in text
    assert (VALUE_SIGNATURE if role == "value" else DELTA_SIGNATURE) in text


def test_user_data_forms_and_refusals(library):
    value, delta, table = ctypes_form(library)
    address = ctypes.addressof(table)
    for data in (address, ctypes.c_void_p(address), ctypes.cast(table, ctypes.c_void_p), table):
        ev = E.custom(N, value, delta=delta, user_data=data)
        assert P.array_problem(M.swap(1), ev).eval() == tour_value(list(range(N)))
    with pytest.raises(TypeError, match="user_data"):
        E.custom(N, value, user_data="table")
    with pytest.raises(TypeError, match="both"):
        E.custom(N, value, delta=lambda s, k, i, j: 0.0, user_data=table)
    with pytest.raises(TypeError, match="both"):
        E.custom(N, tour_value, delta=delta)


def test_lowlevel_callable_carries_its_own_user_data(library):
    made = lowlevel_form(library)
    with pytest.raises(TypeError, match="its own user data"):
        E.custom(N, made[0], user_data=made[3])


@pytest.mark.parametrize("form", ["ctypes", "cffi", "numba", "lowlevel"])
def test_native_evaluations_refuse_pickling_and_copy(library, form):
    ev, keep = evaluation(library, form)
    problem = P.array_problem(M.reverse(1), ev)
    for obj in (ev, problem):
        with pytest.raises(TypeError, match="function pointer"):
            pickle.dumps(obj)
    # The refusal broke nothing, and copies share the callbacks.
    assert problem.eval() == tour_value(problem.state())
    twin = copy.deepcopy(problem)
    log = L.steepest_descent(True, twin, T.always_true()).run()
    assert log[-1][1] == tour_value(twin.best_state())
    assert outcome("steepest", "reverse", copy.copy(ev)) == outcome(
        "steepest", "reverse", E.tsp(TABLE)
    )


@pytest.mark.skipif(IS_PYPY, reason="PyPy has no meaningful sys.getrefcount")
def test_native_references_are_released_with_the_last_copy(library):
    value, delta, table = ctypes_form(library)

    def counts():
        return [sys.getrefcount(value), sys.getrefcount(delta), sys.getrefcount(table)]

    E.custom(N, value, delta=delta, user_data=table)  # ctypes caches on a first cast
    before = counts()
    for _ in range(300):
        ev = E.custom(N, value, delta=delta, user_data=table)
        problem = P.array_problem(M.swap(1), ev)
        twin = copy.deepcopy(problem)
        del ev
        assert all(now > then for now, then in zip(counts(), before))
        L.steepest_descent(True, twin, T.max_iterations(2)).run()
        del problem, twin
    gc.collect()
    assert counts() == before


def test_native_runs_in_threads_match_one_thread(library):
    ev, keep = evaluation(library, "ctypes")

    def run(seed):
        problem = P.array_problem(M.reverse(seed), ev)
        log = L.simulated_annealing(
            50,
            True,
            problem,
            T.max_iterations(20000),
            vornik.Cooling.geometric_cooling(0.95),
            vornik.IterationsPerTemp.cnst_iter_temp(100),
        ).run()
        return [row[1:] for row in log], problem.best_state()

    alone = {seed: run(seed) for seed in range(4)}
    together, errors = {}, []

    def work(seed):
        try:
            together[seed] = run(seed)
        except BaseException as exc:  # noqa: B036 - reported below
            errors.append(exc)

    threads = [threading.Thread(target=work, args=(seed,)) for seed in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not errors and together == alone
