"""No method leaks, on its success path or on any failure path.

Each case repeats one call many times after a warm-up and checks that
* the process's resident memory stays flat: every case moves at least about
  16 KB of native memory per call, so a leak of it would add 30 MB or more,
  far above the allowance (native allocations are invisible to tracemalloc);
* no Python object is left behind (tracemalloc, CPython only);
* the reference counts of the arguments, of the classes and of the shared
  singletons do not grow (CPython only), nor the interpreter's total
  reference count where a debug build offers it.
"""

import array
import ctypes
import gc
import os
import sys

import pytest

import vornik
from conftest import IS_PYPY, InternalFailure

try:
    import tracemalloc
except ImportError:  # PyPy has no tracemalloc
    tracemalloc = None

ITERATIONS = 2000
# PyPy frees objects made through its C API only when its collector runs,
# and it does not count their native memory as pressure: without explicit
# collections a loop of runs climbs by a gigabyte before it levels off. So
# under PyPy the loop collects every COLLECT_EVERY calls and the warm-up is
# long enough to reach that level first; a real leak still grows linearly.
WARMUP = ITERATIONS if IS_PYPY else 200
COLLECT_EVERY = 50 if IS_PYPY else 0
# A leaked payload would be 30 MB or more; PyPy's heap grows in steps of
# several megabytes even when nothing leaks.
RSS_ALLOWANCE = (16 if IS_PYPY else 8) << 20
TRACED_ALLOWANCE = 16 << 10  # less than 8 bytes a call: no object per call
PAGE = os.sysconf("SC_PAGE_SIZE")
BIG = 2000  # items in the lists that carry the payload


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def collect():
    for _ in range(3):
        gc.collect()


class Raising:
    def __index__(self):
        raise ZeroDivisionError("hostile __index__")

    def __float__(self):
        raise ZeroDivisionError("hostile __float__")


class FailingSeq:
    """A long sequence whose iteration fails at its last item."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items) + 1

    def __getitem__(self, k):
        if k == len(self.items):
            raise ZeroDivisionError("hostile __getitem__")
        return self.items[k]


class LenRaising:
    """A row whose __len__ raises."""

    def __len__(self):
        raise ZeroDivisionError("hostile __len__")

    def __getitem__(self, k):
        raise IndexError


def expect(exc, call, *args, **kwargs):
    try:
        call(*args, **kwargs)
    except exc:
        return
    raise AssertionError(f"{call} did not raise {exc}")


# ---- the objects the cases share (built once per case by its setup)


def weights(n=BIG):
    return [float(1 + k % 7) for k in range(n)]


def matrix(n, value=lambda p, q: float(abs(p - q))):
    return [[value(p, q) for q in range(n)] for p in range(n)]


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


def flat_annealing(n=50, rows=1000):
    """Annealing on an objective where every move is applied and logged:
    each run returns rows+2 rows."""
    e = vornik.Evaluation.empty_bins([1.0] * n, 1e9)
    p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), e)
    t = vornik.Termination.max_iterations(rows)
    s = vornik.LocalSearch.simulated_annealing(10, True, p, t, *annealing_schedule(rows))
    return s, p, t


def annealing_schedule(rows):
    return vornik.Cooling.geometric_cooling(0.9), vornik.IterationsPerTemp.cnst_iter_temp(rows)


def broken_search():
    m = vornik.MoveType.multi_neighbor([vornik.MoveType.swap(seed=1)])
    p = vornik.Problem.array_problem(m, vornik.Evaluation.tsp(matrix(3)))
    s = vornik.LocalSearch.steepest_descent(True, p, vornik.Termination.max_iterations(1))
    expect(InternalFailure, s.run)
    return s


def criteria(k=500):
    return [vornik.Termination.max_iterations(3)] * k


# Each case: setup(tmp_path) -> dict of objects; call(objects) makes one call.
def custom_runs(w):
    """Python callables holding a payload of their own, in a run and in a
    failing eval(): a kept evaluation, wrapper or exception shows as growth."""
    payload = list(w)

    def value(state):
        return payload[state[0]]

    def delta(state, kind, i, j):
        return payload[i] - payload[j]

    def failing(state):
        raise ZeroDivisionError(len(payload))

    custom = vornik.Evaluation.custom
    problem = vornik.Problem.array_problem(vornik.MoveType.swap(1), custom(8, value, delta=delta))
    vornik.LocalSearch.steepest_descent(True, problem, vornik.Termination.max_iterations(2)).run()
    expect(
        ZeroDivisionError,
        vornik.Problem.array_problem(vornik.MoveType.swap(1), custom(8, failing)).eval,
    )


CASES = {
    # ---- constructors, success
    "MoveType.swap": (lambda _: {}, lambda o: [vornik.MoveType.swap(seed=7) for _ in range(50)]),
    "MoveType.reverse entropy": (
        lambda _: {},
        lambda o: [vornik.MoveType.reverse() for _ in range(50)],
    ),
    "MoveType.multi_neighbor": (
        lambda _: {
            "m": [vornik.MoveType.swap(seed=1), vornik.MoveType.swap_tsp(seed=2)],
            "w": weights(),
        },
        lambda o: vornik.MoveType.multi_neighbor(o["m"] * 200, o["w"]),
    ),
    "Evaluation.empty_bins": (
        lambda _: {"w": weights()},
        lambda o: vornik.Evaluation.empty_bins(o["w"], 10.0),
    ),
    "Evaluation.empty_space": (
        lambda _: {"w": tuple(weights())},
        lambda o: vornik.Evaluation.empty_space(o["w"], 10.0),
    ),
    "Evaluation.empty_space_exp": (
        lambda _: {"w": weights()},
        lambda o: vornik.Evaluation.empty_space_exp(max_fill=3.0, weights=o["w"]),
    ),
    "Evaluation.tsp": (lambda _: {"d": matrix(45)}, lambda o: vornik.Evaluation.tsp(o["d"])),
    "Evaluation.custom over Python callables, a run and a failure": (
        lambda _: {"w": weights()},
        lambda o: custom_runs(o["w"]),
    ),
    "Evaluation.qap": (
        lambda _: {"d": matrix(32), "f": matrix(32)},
        lambda o: vornik.Evaluation.qap(o["d"], o["f"]),
    ),
    "Evaluation.qap_full": (
        lambda _: {"a": matrix(32), "b": matrix(32)},
        lambda o: vornik.Evaluation.qap_full(o["a"], o["b"]),
    ),
    "Evaluation.tsp_from_dist_matrix": (
        lambda tmp: {
            "f": write(
                tmp,
                "d.txt",
                "\n".join(" ".join(str(abs(p - q)) for q in range(45)) for p in range(45)),
            )
        },
        lambda o: vornik.Evaluation.tsp_from_dist_matrix(o["f"]),
    ),
    "Evaluation.tsp_from_coord2d": (
        lambda tmp: {"f": write(tmp, "c.txt", "\n".join(f"{k} {k % 7}" for k in range(45)))},
        lambda o: vornik.Evaluation.tsp_from_coord2d(o["f"]),
    ),
    "Evaluation.tsp_from_dms": (
        lambda tmp: {
            "f": write(tmp, "g.txt", "\n".join(f"{k} 0 0 N {k} 30 0 E" for k in range(45)))
        },
        lambda o: vornik.Evaluation.tsp_from_dms(o["f"]),
    ),
    "Evaluation.tsp_from_tsplib": (
        lambda tmp: {
            "f": write(
                tmp,
                "t.tsp",
                "NAME: t\nTYPE: TSP\nDIMENSION: 45\nEDGE_WEIGHT_TYPE: EUC_2D\nNODE_COORD_SECTION\n"
                + "\n".join(f"{k + 1} {k} {k % 7}" for k in range(45)),
            )
        },
        lambda o: vornik.Evaluation.tsp_from_tsplib(o["f"]),
    ),
    "Evaluation.qap_from_qaplib": (
        lambda tmp: {"f": write(tmp, "q.dat", "20\n" + " ".join(str(k % 9) for k in range(800)))},
        lambda o: vornik.Evaluation.qap_from_qaplib(o["f"]),
    ),
    "solution files written and read": (
        lambda tmp: {
            "tour": write(tmp, "t.tour", ""),
            "sln": write(tmp, "s.sln", ""),
            "p": list(range(45))[::-1],
            "e": vornik.Evaluation.qap_full(matrix(45), matrix(45)),
        },
        lambda o: (
            vornik.write_tsplib_tour(o["tour"], o["p"], name="t"),
            vornik.read_tsplib_tour(o["tour"]),
            vornik.write_qaplib_solution(o["sln"], o["p"], 0.0),
            vornik.read_qaplib_solution(o["sln"]),
            expect(ValueError, vornik.read_qaplib_solution, o["sln"], o["e"]),
            expect(ValueError, vornik.write_tsplib_tour, o["tour"], o["p"][:-1]),
            expect(FileNotFoundError, vornik.read_tsplib_tour, o["tour"] + ".missing"),
        ),
    ),
    "Termination constructors": (
        lambda _: {},
        lambda o: [
            vornik.Termination.max_sec(5),
            vornik.Termination.always_true(),
            vornik.Termination.max_iterations(5),
            vornik.Termination.min_temp(-5),
            vornik.Termination.must_improve(),
            vornik.Termination.no_improve(5),
        ],
    ),
    "Termination.multi_crit_and/or": (
        lambda _: {"c": criteria()},
        lambda o: vornik.Termination.multi_crit_or([vornik.Termination.multi_crit_and(o["c"])]),
    ),
    "Cooling and IterationsPerTemp": (
        lambda _: {},
        lambda o: [
            vornik.Cooling.geometric_cooling(0.5),
            vornik.IterationsPerTemp.cnst_iter_temp(3),
        ]
        * 50,
    ),
    "Problem.array_problem": (
        lambda _: {
            "m": vornik.MoveType.swap(seed=1),
            "e": vornik.Evaluation.empty_bins(weights(), 10.0),
        },
        lambda o: vornik.Problem.array_problem(o["m"], o["e"]),
    ),
    "LocalSearch constructors": (
        lambda _: {
            "p": vornik.Problem.array_problem(
                vornik.MoveType.swap(seed=1), vornik.Evaluation.tsp(matrix(4))
            ),
            "t": vornik.Termination.multi_crit_and(criteria()),
            "c": vornik.Cooling.geometric_cooling(0.9),
            "i": vornik.IterationsPerTemp.cnst_iter_temp(3),
        },
        lambda o: [
            vornik.LocalSearch.steepest_descent(True, o["p"], o["t"]),
            vornik.LocalSearch.simulated_annealing(5, False, o["p"], o["t"], o["c"], o["i"]),
            vornik.LocalSearch.tabu_search(True, o["p"], o["t"], 3),
            vornik.LocalSearch.vns(False, o["p"], o["t"]),
            vornik.LocalSearch.robust_tabu_search(
                False, o["p"], o["t"], 7, tenure_min=1, tenure_max=3
            ),
            vornik.LocalSearch.iterated_local_search(True, o["p"], o["t"], 3, neighbors=5),
        ],
    ),
    "MoveType.or_opt": (
        lambda _: {},
        lambda o: [vornik.MoveType.or_opt(seed=7) for _ in range(50)],
    ),
    "iterated local search runs and refusals": (
        lambda _: {
            "tour": vornik.Problem.array_problem(
                vornik.MoveType.swap_tsp(seed=1), vornik.Evaluation.tsp(matrix(12))
            ),
            "bins": vornik.Problem.array_problem(
                vornik.MoveType.or_opt(seed=1), vornik.Evaluation.empty_bins(weights(12), 10.0)
            ),
            "t": vornik.Termination.max_iterations(5),
        },
        lambda o: (
            vornik.LocalSearch.iterated_local_search(True, o["tour"], o["t"], seed=2).run(),
            vornik.LocalSearch.iterated_local_search(False, o["bins"], o["t"], seed=2).run(),
            expect(
                ValueError,
                vornik.LocalSearch.iterated_local_search,
                True,
                o["tour"],
                o["t"],
                neighbors=0,
            ),
            expect(
                TypeError,
                vornik.LocalSearch.iterated_local_search,
                True,
                o["tour"],
                o["t"],
                seed="x",
            ),
        ),
    ),
    # ---- instance methods, success
    "Problem methods": (
        lambda _: {
            "p": vornik.Problem.array_problem(
                vornik.MoveType.swap(seed=1), vornik.Evaluation.empty_bins(weights(), 10.0)
            ),
            "e": vornik.Evaluation.empty_space(weights(), 10.0),
            "m": vornik.MoveType.multi_neighbor([vornik.MoveType.reverse(seed=3)] * 100),
        },
        lambda o: (
            o["p"].set_eval_type(o["e"]),
            o["p"].set_move_type(o["m"]),
            o["p"].reset(),
            o["p"].eval(),
            o["p"].set_seed(9),
        ),
    ),
    "Problem state methods": (
        lambda _: {
            "p": vornik.Problem.array_problem(
                vornik.MoveType.swap(seed=1), vornik.Evaluation.empty_bins(weights(), 10.0)
            ),
            "s": list(range(BIG))[::-1],
            "a": array.array("i", range(BIG)),
        },
        lambda o: (
            o["p"].set_state(o["s"]),
            o["p"].state(),
            o["p"].set_state(o["a"]),
            o["p"].best_state(),
        ),
    ),
    "buffers of numbers": (
        lambda _: {
            "w": array.array("f", weights()),
            "m": memoryview(array.array("d", [1.0] * (45 * 45))).cast("B").cast("d", (45, 45)),
        },
        lambda o: (
            vornik.Evaluation.empty_space(o["w"], 10.0),
            vornik.Evaluation.tsp(o["m"]),
            vornik.Evaluation.qap(o["m"], [memoryview(o["w"])[:45]] * 45),
        ),
    ),
    "LocalSearch.run": (
        lambda _: dict(zip("spt", flat_annealing(rows=400))),
        lambda o: o["s"].run(),
    ),
    "robust tabu search run": (
        lambda _: {
            "s": vornik.LocalSearch.robust_tabu_search(
                True,
                vornik.Problem.array_problem(
                    vornik.MoveType.swap(seed=1),
                    vornik.Evaluation.qap(matrix(8), matrix(8, lambda p, q: p * q)),
                ),
                vornik.Termination.max_iterations(300),
                1,
            )
        },
        lambda o: o["s"].run(),
    ),
    "LocalSearch.reset, set_problem, set_termination": (
        lambda _: {
            "s": flat_annealing()[0],
            "p": vornik.Problem.array_problem(
                vornik.MoveType.swap(seed=1), vornik.Evaluation.empty_bins(weights(), 10.0)
            ),
            "t": vornik.Termination.multi_crit_and(criteria()),
        },
        lambda o: (o["s"].set_problem(o["p"]), o["s"].set_termination(o["t"]), o["s"].reset()),
    ),
    "benchmark": (
        lambda _: dict(zip("spt", flat_annealing(rows=60))),
        lambda o: vornik.benchmark([o["s"]], [o["p"], o["p"]], o["t"], seeds=[1, 2, 3]),
    ),
    # ---- failures of argument matching and conversion
    "wrong shapes": (
        lambda _: {"w": weights()},
        lambda o: (
            expect(TypeError, vornik.Evaluation.empty_bins, o["w"]),
            expect(TypeError, vornik.Evaluation.empty_bins, o["w"], 1.0, 2.0),
            expect(TypeError, vornik.Evaluation.empty_bins, o["w"], 1.0, bogus=o["w"]),
            expect(TypeError, vornik.Evaluation.empty_bins, o["w"], weights=o["w"]),
            expect(TypeError, vornik.MoveType.swap, **{"seed\x00": 1}),
            expect(TypeError, vornik.Termination.always_true, o["w"]),
        ),
    ),
    "list conversion failing at the last item": (
        lambda _: {"w": weights() + ["x"], "d": matrix(45)[:-1] + [[0.0] * 44 + [None]]},
        lambda o: (
            expect(TypeError, vornik.Evaluation.empty_bins, o["w"], 10.0),
            expect(TypeError, vornik.Evaluation.tsp, o["d"]),
            expect(TypeError, vornik.Evaluation.qap, matrix(1), o["d"]),
        ),
    ),
    "sequence raising at the last item": (
        lambda _: {
            "w": FailingSeq(weights(1000)),
            "c": FailingSeq(criteria(300)),
            "s": FailingSeq(list(range(1000))),
        },
        lambda o: (
            expect(ZeroDivisionError, vornik.Evaluation.empty_space, o["w"], 10.0),
            expect(ZeroDivisionError, vornik.Termination.multi_crit_and, o["c"]),
            expect(ZeroDivisionError, vornik.benchmark, [], [], seeds=o["s"]),
        ),
    ),
    "ctypes buffers and shapes refused after a conversion": (
        lambda _: {
            "c": ((ctypes.c_double * 45) * 45)(),
            "m": memoryview(array.array("d", [1.0] * (45 * 45))).cast("B").cast("d", (45, 45)),
            "narrow": memoryview(array.array("d", [1.0] * (45 * 44))).cast("B").cast("d", (45, 44)),
            "s": (ctypes.c_uint32 * 45)(*range(45)),
            "p": vornik.Problem.array_problem(
                vornik.MoveType.swap(seed=1), vornik.Evaluation.empty_bins([1.0] * 45, 1.0)
            ),
            "len": matrix(45)[:-1] + [LenRaising()],
        },
        lambda o: (
            vornik.Evaluation.tsp(o["c"]),
            vornik.Evaluation.qap_full(o["c"], o["m"]),
            o["p"].set_state(o["s"]),
            expect(ValueError, vornik.Evaluation.qap_full, o["m"], o["narrow"]),
            expect(ValueError, vornik.Evaluation.qap, o["c"], [[]] * 45),
            expect(ValueError, vornik.Evaluation.tsp_from_coords, o["c"]),
            expect(ZeroDivisionError, vornik.Evaluation.tsp, o["len"]),
        ),
    ),
    "instance list with a stranger at the end": (
        lambda _: {
            "c": criteria() + [vornik.MoveType.swap(seed=1)],
            "m": [vornik.MoveType.swap(seed=1)] * 500 + [None],
        },
        lambda o: (
            expect(TypeError, vornik.Termination.multi_crit_or, o["c"]),
            expect(TypeError, vornik.MoveType.multi_neighbor, o["m"]),
        ),
    ),
    "nested multi-neighbour refused": (
        lambda _: {
            "m": [vornik.MoveType.swap(seed=1)] * 500 + [vornik.MoveType.multi_neighbor([])],
            "w": weights(),
        },
        lambda o: expect(ValueError, vornik.MoveType.multi_neighbor, o["m"], o["w"]),
    ),
    "hostile numbers and the argument prefix": (
        lambda _: {"r": Raising(), "w": weights()},
        lambda o: (
            expect(ZeroDivisionError, vornik.MoveType.swap, o["r"]),
            expect(ZeroDivisionError, vornik.Evaluation.empty_bins, o["w"], o["r"]),
            expect(OverflowError, vornik.Termination.max_iterations, 2**32),
            expect(TypeError, vornik.Termination.max_sec, 1.5),
            expect(TypeError, vornik.Evaluation.tsp, "0 1"),
            expect(TypeError, vornik.Problem.array_problem, o["w"], o["w"]),
        ),
    ),
    # ---- failures inside native code
    "symmetry test failing": (
        # the last row is long enough for the first comparison only
        lambda _: {"d": matrix(45)[:-1] + [[44.0]]},
        lambda o: expect(InternalFailure, vornik.Evaluation.tsp, o["d"]),
    ),
    "readers failing mid-file": (
        lambda tmp: {
            "bad_token": write(tmp, "b.txt", " ".join(str(k) for k in range(BIG)) + " 1,5\n"),
            "not_square": write(tmp, "n.txt", " ".join("0" for _ in range(BIG + 1))),
            "short_dms": write(tmp, "s.txt", "0 0 0 N 0 0 0 E\n" * 400 + "0 0 0 N\n"),
            "missing": str(tmp / "missing.txt"),
            "directory": str(tmp),
        },
        lambda o: (
            expect(InternalFailure, vornik.Evaluation.tsp_from_dist_matrix, o["bad_token"]),
            expect(InternalFailure, vornik.Evaluation.tsp_from_coord2d, o["bad_token"]),
            expect(OSError, vornik.Evaluation.tsp_from_dist_matrix, o["not_square"]),
            expect(InternalFailure, vornik.Evaluation.tsp_from_dms, o["short_dms"]),
            expect(FileNotFoundError, vornik.Evaluation.tsp_from_coord2d, o["missing"]),
            expect(InternalFailure, vornik.Evaluation.tsp_from_coord2d, o["directory"]),
        ),
    ),
    "qap_full shapes refused": (
        lambda _: {"a": matrix(45), "b": matrix(44), "ragged": matrix(45)[:-1] + [[1.0]]},
        lambda o: (
            expect(ValueError, vornik.Evaluation.qap_full, o["a"], o["b"]),
            expect(ValueError, vornik.Evaluation.qap_full, o["a"], o["ragged"]),
        ),
    ),
    "TSPLIB and QAPLIB readers failing": (
        lambda tmp: {
            "bad_tsp": write(
                tmp,
                "b.tsp",
                "TYPE: TSP\nDIMENSION: 400\nEDGE_WEIGHT_TYPE: ATT\nNODE_COORD_SECTION\n"
                + "".join(f"{k} 1 2\n" for k in range(1, 400))
                + "400 1 x\n",
            ),
            "bad_dat": write(tmp, "b.dat", "40\n" + " 1" * 3199 + " x"),
            "missing": str(tmp / "missing.tsp"),
            "directory": str(tmp),
        },
        lambda o: (
            expect(ValueError, vornik.Evaluation.tsp_from_tsplib, o["bad_tsp"]),
            expect(ValueError, vornik.Evaluation.qap_from_qaplib, o["bad_dat"]),
            expect(FileNotFoundError, vornik.Evaluation.tsp_from_tsplib, o["missing"]),
            expect(IsADirectoryError, vornik.Evaluation.qap_from_qaplib, o["directory"]),
        ),
    ),
    "set_eval_type of another size refused": (
        lambda _: {
            "p": vornik.Problem.array_problem(
                vornik.MoveType.swap(seed=1), vornik.Evaluation.empty_bins(weights(), 10.0)
            ),
            "e": vornik.Evaluation.empty_bins(weights(BIG + 1), 10.0),
        },
        lambda o: expect(ValueError, o["p"].set_eval_type, o["e"]),
    ),
    "set_state refused": (
        lambda _: {
            "p": vornik.Problem.array_problem(
                vornik.MoveType.swap(seed=1), vornik.Evaluation.empty_bins(weights(), 10.0)
            ),
            "short": list(range(BIG - 1)),
            "twice": list(range(BIG - 1)) + [0],
            "wide": list(range(BIG - 1)) + [BIG],
            "huge": list(range(BIG - 1)) + [2**70],
            "reals": array.array("d", range(BIG)),
            "flat": memoryview(array.array("q", range(BIG))).cast("B").cast("q", (2, BIG // 2)),
        },
        lambda o: (
            expect(ValueError, o["p"].set_state, o["short"]),
            expect(ValueError, o["p"].set_state, o["twice"]),
            expect(ValueError, o["p"].set_state, o["wide"]),
            expect(OverflowError, o["p"].set_state, o["huge"]),
            expect(TypeError, o["p"].set_state, o["reals"]),
            expect(TypeError, o["p"].set_state, o["flat"]),
            expect(TypeError, vornik.Evaluation.tsp, o["reals"]),
            expect(TypeError, vornik.Evaluation.empty_bins, o["flat"], 1.0),
        ),
    ),
    "run breaking its handles": (
        lambda _: {},
        lambda o: expect(InternalFailure, broken_search().run),
    ),
    "robust tabu search with crossed tenures": (
        lambda _: {
            "p": vornik.Problem.array_problem(
                vornik.MoveType.swap(seed=1), vornik.Evaluation.tsp(matrix(4))
            ),
            "t": vornik.Termination.multi_crit_and(criteria()),
        },
        lambda o: expect(
            ValueError,
            vornik.LocalSearch.robust_tabu_search,
            True,
            o["p"],
            o["t"],
            1,
            tenure_min=5,
            tenure_max=4,
        ),
    ),
    "tabu list that cannot be reserved": (
        lambda _: {"d": matrix(4)},
        lambda o: expect(
            InternalFailure,
            vornik.LocalSearch.tabu_search(
                True,
                vornik.Problem.array_problem(
                    vornik.MoveType.swap(seed=1), vornik.Evaluation.tsp(o["d"])
                ),
                vornik.Termination.multi_crit_and(criteria()),
                2**32 - 1,
            ).run,
        ),
    ),
    "broken handles refusing": (
        lambda _: {"s": broken_search(), "t": vornik.Termination.multi_crit_and(criteria())},
        lambda o: (
            expect(InternalFailure, o["s"].run),
            expect(InternalFailure, o["s"].reset),
            expect(InternalFailure, o["s"].set_termination, o["t"]),
        ),
    ),
    "benchmark failing at a broken search after good runs": (
        lambda _: dict(zip("spt", flat_annealing(rows=200))),
        lambda o: expect(
            InternalFailure,
            vornik.benchmark,
            [o["s"], broken_search()],
            [o["p"]],
            o["t"],
            seeds=[1, 2, 3],
        ),
    ),
    "benchmark failing at a refused problem after good runs": (
        lambda _: dict(zip("spt", flat_annealing(rows=200))),
        lambda o: expect(
            InternalFailure,
            vornik.benchmark,
            [
                vornik.LocalSearch.simulated_annealing(
                    10, True, o["p"], o["t"], *annealing_schedule(200)
                )
            ],
            [
                o["p"],
                vornik.Problem.array_problem(
                    vornik.MoveType.multi_neighbor([]), vornik.Evaluation.tsp(matrix(2))
                ),
            ],
            seeds=[1, 2],
        ),
    ),
    "benchmark with too many default runs": (
        lambda _: dict(zip("spt", flat_annealing(rows=10))),
        lambda o: expect(
            InternalFailure, vornik.benchmark, [o["s"]], [o["p"]] * 500, o["t"], 2**28
        ),
    ),
}


def repeat(call, objects, times):
    for k in range(times):
        call(objects)
        if COLLECT_EVERY and k % COLLECT_EVERY == 0:
            gc.collect()
    collect()


class QuietStdout:
    """benchmark writes a line to the process's standard output."""

    def __enter__(self):
        sys.stdout.flush()
        self.saved = os.dup(1)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.close(null)

    def __exit__(self, *exc):
        os.dup2(self.saved, 1)
        os.close(self.saved)


def watched_objects(objects):
    """Everything whose reference count must come back where it was (give
    or take the few references the measuring code holds itself)."""
    found = list(objects.values())
    for value in objects.values():
        items = value.items if isinstance(value, FailingSeq) else value
        if isinstance(items, (list, tuple)):
            found.extend(items[:3] + items[-3:])
    found += [None, True, False, InternalFailure, vornik.benchmark]
    found += [getattr(vornik, name) for name in vornik.__all__]
    return found


@pytest.mark.parametrize("name", list(CASES))
def test_repeated_calls_do_not_leak(name, tmp_path):
    setup, call = CASES[name]
    objects = setup(tmp_path)
    tracing = tracemalloc is not None and not IS_PYPY
    with QuietStdout():
        if tracing:
            tracemalloc.start()
        try:
            repeat(call, objects, WARMUP)
            watched = watched_objects(objects)
            counts = [sys.getrefcount(o) for o in watched] if not IS_PYPY else []
            total = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else None
            memory = rss()
            traced = tracemalloc.get_traced_memory()[0] if tracing else 0
            repeat(call, objects, ITERATIONS)
            memory_growth = rss() - memory
            traced_growth = (tracemalloc.get_traced_memory()[0] - traced) if tracing else 0
        finally:
            if tracing:
                tracemalloc.stop()
    assert memory_growth < RSS_ALLOWANCE, f"resident memory grew by {memory_growth} bytes"
    assert traced_growth < TRACED_ALLOWANCE, f"Python allocations grew by {traced_growth} bytes"
    if not IS_PYPY:
        grown = {
            repr(o)[:60]: sys.getrefcount(o) - c
            for o, c in zip(watched, counts)
            if sys.getrefcount(o) - c > 10
        }
        assert grown == {}, f"reference counts grew: {grown}"
    if total is not None:
        assert sys.gettotalrefcount() - total < ITERATIONS // 2


def test_refcount_parts_need_cpython():
    if IS_PYPY:
        pytest.skip("PyPy has no reference counts to read (sys.getrefcount) and no tracemalloc")
    if not hasattr(sys, "gettotalrefcount"):
        pytest.skip("sys.gettotalrefcount exists only in debug builds of CPython")
