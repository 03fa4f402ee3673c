#!/usr/bin/env python3
"""Evaluation.custom against the built-in kinds, side by side in one run.

  1. native delta: a numba cfunc computing the symmetric tour's 2-opt delta
     from a captured distance table (pr1002, TSPLIB nint distances), against
     the built-in tsp kind: annealing with reverse moves, moves per second of
     each and their ratio (target >= 0.5), and whether the two logs are the
     same bit for bit (the formula is written in the kind's own order).
  2. Python callback overhead: a trivial value callback and a trivial delta
     callback called by the library (annealing: one call per move), less the
     run's own work per move (the same run over native callbacks that return
     0, compiled here with cc), against the same function called from a
     Python loop: time per call and the ratio (target <= 2); where cffi is
     importable, also against the same function as a bare cffi callback
     called from a C loop (the least a call from native code costs).
  3. threads: four threads on four problems with the native callback against
     one thread: moves per second and the speed-up (target >= 3).
  4. simanneal: the same tour and 2-opt move written for simanneal in pure
     Python (move() returning the delta), moves per second, beside vornik with
     the same objective as Python callbacks.

Sections 1, 3 need numba (CPython only); under PyPy they are skipped. Prints
medians of --repeats runs, the machine load before and after, and the
interpreter.

    .venv-cpython/bin/python bench/custom/custom_bench.py
    .venv-pypy/bin/python bench/custom/custom_bench.py
"""

from __future__ import annotations

import argparse
import math
import os
import platform
import random
import statistics
import sys
import threading
import time
from pathlib import Path

import vornik

REPO = Path(__file__).resolve().parents[2]
L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)


def pr1002_table():
    """TSPLIB's EUC_2D distances of pr1002 (nint of the Euclidean length)."""
    points = []
    for line in (REPO / "data" / "pr1002.coord2d.txt").read_text().splitlines():
        parts = line.split()
        if len(parts) == 2 and not line.startswith("#"):
            points.append((float(parts[0]), float(parts[1])))
    return [[float(int(math.dist(p, q) + 0.5)) for q in points] for p in points]


def annealing(problem, moves, seed=1):
    problem.set_seed(seed)
    return L.simulated_annealing(
        1000,
        True,
        problem,
        T.max_iterations(moves),
        vornik.Cooling.geometric_cooling(0.99),
        vornik.IterationsPerTemp.cnst_iter_temp(1000),
    )


def timed(f):
    start = time.perf_counter()
    result = f()
    return time.perf_counter() - start, result


def numba_tour(table):
    import numba
    import numpy as np
    from numba import types

    d = np.asarray(table, dtype=np.float64)
    u32p = types.CPointer(types.uint32)

    @numba.cfunc(types.float64(u32p, types.uint32, types.voidptr))
    def value(s, n, user_data):
        total = 0.0
        for k in range(n - 1):
            total = total + d[s[k], s[k + 1]]
        return total + d[s[n - 1], s[0]]

    # The built-in kind's symmetric reversal, term by term in its order.
    @numba.cfunc(
        types.float64(u32p, types.uint32, types.uint32, types.uint32, types.uint32, types.voidptr)
    )
    def delta(s, n, kind, i, j, user_data):
        last = n - 1
        ai, aj = s[i], s[j]
        ap = s[i - 1] if i != 0 else s[last]
        an = s[j + 1] if j != last else s[0]
        whole = j - i == last
        bp = ai if whole else ap
        bn = aj if whole else an
        before = 0.0 + d[ap, ai] + d[aj, an]
        after = 0.0 + d[bp, aj] + d[ai, bn]
        return after - before

    return value, delta


def section_native(table, moves, repeats):
    value, delta = numba_tour(table)
    n = len(table)
    builtin = E.tsp(table)
    custom = E.custom(n, value, delta=delta)
    rates = {"builtin": [], "custom": []}
    logs = {}
    for _ in range(repeats):
        for name, ev in (("builtin", builtin), ("custom", custom)):
            problem = P.array_problem(M.reverse(1), ev)
            seconds, log = timed(annealing(problem, moves).run)
            rates[name].append(moves / seconds)
            logs[name] = ([row[1:] for row in log], problem.best_state())
    b, c = statistics.median(rates["builtin"]), statistics.median(rates["custom"])
    print("1. pr1002 annealing, reverse moves, %d moves per run" % moves)
    print("   built-in tsp kind      %12.0f moves/s" % b)
    print("   numba cfunc delta      %12.0f moves/s   ratio %.2f (target >= 0.5)" % (c, c / b))
    print("   same log bit for bit:  %s" % (logs["builtin"] == logs["custom"]))
    return custom


ZERO_C = """
#include <stdint.h>
double zero_value(const uint32_t *s, uint32_t n, void *u) { return 0.0; }
double zero_delta(const uint32_t *s, uint32_t n, uint32_t k, uint32_t i, uint32_t j, void *u) {
  return 0.0;
}
typedef double (*value_fn)(const uint32_t *, uint32_t, void *);
typedef double (*delta_fn)(const uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, void *);
double loop_value(value_fn f, const uint32_t *s, uint32_t n, long count) {
  double t = 0.0;
  for (long k = 0; k < count; ++k) t += f(s, n, 0);
  return t;
}
double loop_delta(delta_fn f, const uint32_t *s, uint32_t n, long count) {
  double t = 0.0;
  for (long k = 0; k < count; ++k) t += f(s, n, 1, (uint32_t)(k % n), (uint32_t)(k % n), 0);
  return t;
}
"""

LOOP_CDEF = """
double loop_value(double (*)(const uint32_t *, uint32_t, void *), const uint32_t *, uint32_t, long);
double loop_delta(double (*)(const uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, void *),
                  const uint32_t *, uint32_t, long);
"""


def zero_callbacks():
    """Native callbacks that return 0.0 (ctypes over a library compiled here):
    the run's own work per move, without any call into Python; and the path
    of that library, which also has C loops that call a callback."""
    import ctypes
    import shutil
    import subprocess
    import tempfile

    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        return None
    folder = Path(tempfile.mkdtemp())
    (folder / "zero.c").write_text(ZERO_C)
    subprocess.run(
        [
            compiler,
            "-O2",
            "-shared",
            "-fPIC",
            "-o",
            str(folder / "zero.so"),
            str(folder / "zero.c"),
        ],
        check=True,
    )
    lib = ctypes.CDLL(str(folder / "zero.so"))
    u32p = ctypes.POINTER(ctypes.c_uint32)
    value, delta = lib.zero_value, lib.zero_delta
    value.restype = delta.restype = ctypes.c_double
    value.argtypes = [u32p, ctypes.c_uint32, ctypes.c_void_p]
    delta.argtypes = [u32p] + [ctypes.c_uint32] * 4 + [ctypes.c_void_p]
    return value, delta, str(folder / "zero.so")


def cffi_floor(path, value, delta, n, calls):
    """Seconds per call of the two functions as bare cffi callbacks called from
    a C loop: the least any call from native code into Python costs (under
    PyPy, the interpreter lock taken and handed back, and the JIT's entry)."""
    try:
        import cffi
    except ImportError:
        return None
    ffi = cffi.FFI()
    ffi.cdef(LOOP_CDEF)
    lib = ffi.dlopen(path)
    state = ffi.new("uint32_t[]", n)
    v = ffi.callback("double(const uint32_t *, uint32_t, void *)", lambda p, n, u: value(p))
    d = ffi.callback(
        "double(const uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, void *)",
        lambda p, n, kind, i, j, u: delta(p, kind, i, j),
    )
    seconds = {}
    for name, loop, f in (("value", lib.loop_value, v), ("delta", lib.loop_delta, d)):
        loop(f, state, n, calls // 10)  # warm-up: let the JIT compile the callback
        start = time.perf_counter()
        loop(f, state, n, calls)
        seconds[name] = (time.perf_counter() - start) / calls
    return seconds


def section_overhead(repeats, n=30, moves=300_000):
    def value(state):
        return 0.0

    def delta(state, kind, i, j):
        return 0.0

    zero = zero_callbacks()
    cases = {"value": [E.custom(n, value)], "delta": [E.custom(n, value, delta=delta)]}
    if zero is not None:
        cases["value"].append(E.custom(n, zero[0]))
        cases["delta"].append(E.custom(n, zero[0], delta=zero[1]))
    state = list(range(n))
    print("2. Python callback, trivial body, n = %d, annealing, %d moves per run" % (n, moves))
    floors = []
    for name, evaluations in cases.items():
        lib, base, loop = [], [], []
        for _ in range(repeats):
            # Annealing rates one move per step: one call of the callback each
            # (rated by value, the state before is known from the step before).
            for ev, out in zip(evaluations, (lib, base)):
                problem = P.array_problem(M.reverse(1), ev)
                seconds, _ = timed(lambda: annealing(problem, moves).run(log=False))
                out.append(seconds / moves)
            start = time.perf_counter()
            if name == "value":
                for _ in range(moves):
                    value(state)
            else:
                for k in range(moves):
                    delta(state, 1, k, k)
            loop.append((time.perf_counter() - start) / moves)
            if zero is not None and name == "value":
                floor = cffi_floor(zero[2], value, delta, n, moves)
                if floor is not None:
                    floors.append(floor)
        lib, loop = statistics.median(lib), statistics.median(loop)
        base = statistics.median(base) if base else 0.0
        print(
            "   %-5s  per move %6.1f ns, with a native callback %6.1f ns: the call costs %6.1f ns;"
            " from a Python loop %6.1f ns; ratio %.2f (target <= 2)"
            % (name, lib * 1e9, base * 1e9, (lib - base) * 1e9, loop * 1e9, (lib - base) / loop)
        )
        if floors:
            floor = statistics.median(f[name] for f in floors)
            print(
                "          a bare cffi callback of it from a C loop %6.1f ns: the call costs %.2f"
                " times that" % (floor * 1e9, (lib - base) / floor)
            )


def section_threads(custom, moves, repeats):
    def run(seed):
        problem = P.array_problem(M.reverse(seed), custom)
        annealing(problem, moves, seed).run()

    one, four = [], []
    for _ in range(repeats):
        seconds, _ = timed(lambda: run(1))
        one.append(moves / seconds)
        threads = [threading.Thread(target=run, args=(k + 1,)) for k in range(4)]
        start = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        four.append(4 * moves / (time.perf_counter() - start))
    a, b = statistics.median(one), statistics.median(four)
    print("3. threads, numba cfunc delta, pr1002 annealing, %d moves per problem" % moves)
    print("   one thread             %12.0f moves/s" % a)
    print("   four threads, four problems %7.0f moves/s   speed-up %.2f (target >= 3)" % (b, b / a))


def section_simanneal(table, moves, repeats):
    n = len(table)
    d = table

    def length(s):
        total = 0.0
        for k in range(n - 1):
            total = total + d[s[k]][s[k + 1]]
        return total + d[s[n - 1]][s[0]]

    def two_opt(s, i, j):
        last = n - 1
        ai, aj = s[i], s[j]
        ap = s[i - 1] if i != 0 else s[last]
        an = s[j + 1] if j != last else s[0]
        whole = j - i == last
        bp = ai if whole else ap
        bn = aj if whole else an
        return (0.0 + d[bp][aj] + d[ai][bn]) - (0.0 + d[ap][ai] + d[aj][an])

    rows = []
    try:
        import simanneal
    except ImportError:
        simanneal = None
    if simanneal is not None:

        class Tour(simanneal.Annealer):
            def move(self):
                i, j = sorted(random.sample(range(n), 2))
                change = two_opt(self.state, i, j)
                self.state[i : j + 1] = self.state[i : j + 1][::-1]
                return change

            def energy(self):
                return length(self.state)

        rates = []
        for _ in range(repeats):
            random.seed(1)
            a = Tour(list(range(n)))
            a.set_schedule({"tmax": 1000.0, "tmin": 1.0, "steps": moves, "updates": 0})
            a.copy_strategy = "slice"
            seconds, _ = timed(a.anneal)
            rates.append(moves / seconds)
        rows.append(("simanneal (pure Python)", statistics.median(rates)))

    def value(state):
        return length(state)

    def delta(state, kind, i, j):
        return two_opt(state, i, j)

    ev = E.custom(n, value, delta=delta)
    rates = []
    for _ in range(repeats):
        problem = P.array_problem(M.reverse(1), ev)
        seconds, _ = timed(annealing(problem, moves).run)
        rates.append(moves / seconds)
    rows.append(("vornik, Python callbacks", statistics.median(rates)))
    print("4. the same tour and 2-opt move, pr1002, %d moves per run" % moves)
    for name, rate in rows:
        print("   %-28s %12.0f moves/s" % (name, rate))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--moves", type=int, default=2_000_000, help="annealing moves, native runs")
    ap.add_argument("--python-moves", type=int, default=100_000, help="moves, Python runs")
    ap.add_argument("--repeats", type=int, default=5)
    args = ap.parse_args()
    print(
        "%s %s, load %s"
        % (platform.python_implementation(), platform.python_version(), os.getloadavg())
    )
    table = pr1002_table()
    try:
        import numba  # noqa: F401
    except ImportError:
        numba = None
    if numba is not None:
        custom = section_native(table, args.moves, args.repeats)
    else:
        print("1. skipped: no numba under this interpreter")
    section_overhead(args.repeats)
    if numba is not None:
        section_threads(custom, args.moves, args.repeats)
    else:
        print("3. skipped: no numba under this interpreter")
    section_simanneal(table, args.python_moves, args.repeats)
    print("load after: %s" % (os.getloadavg(),))


if __name__ == "__main__":
    main()
