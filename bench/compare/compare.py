#!/usr/bin/env python3
"""vornik side by side with other Python TSP and annealing libraries.

Four comparisons, each library run in this process on the same instances: the
bundled TSPLIB files kroA100.tsp and pr1002.tsp with TSPLIB's own distances (EUC_2D,
rounded to the nearest integer), so gaps are to the published optima. Every library
that accepts a start tour gets the same one, first a seeded random permutation, then
separately a nearest-neighbour tour; every tour a library returns (vornik's read back
with Problem.best_state()) is valued by the same function, tour_length.

  1. 2-opt descent to a local optimum;
  2. simulated-annealing moves per second on pr1002;
  3. tour quality reached in a fixed 10 s budget;
  4. the cost of one Python call into vornik (Problem.eval on n = 10, and
     MoveType.swap construction), under CPython and, through run.sh, PyPy.

Prints a table and writes JSON to bench/results/compare-<date>.json. Run it
through bench/compare/run.sh, which builds the environment it needs.
"""

from __future__ import annotations

import argparse
import datetime
import importlib.metadata
import json
import math
import os
import platform
import random
import shlex
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
DATA = REPO / "data"
RESULTS = REPO / "bench" / "results"

# TSPLIB's published optima.
OPTIMUM = {"kroA100": 21282, "pr1002": 259045}
SEED = 1
STARTS = ("random", "nearest neighbour")

# Simulated annealing schedule shared by vornik and simanneal: from 1000 down
# to about 5 in 50 geometric steps. Both instances have mean optimal edge
# lengths near 250, so 1000 starts hot and 5 is nearly a descent.
SA_START_TEMP = 1000
SA_ALPHA = 0.9
SA_TEMPERATURES = 50
SA_END_TEMP = 5.0

# vornik's entry in the 10 s quality runs: annealing from 200, which a few
# trial runs on these two instances found better than starting hotter or
# colder, cooled by 0.9 every 200 000 moves. The temperature stops falling at
# 5 (0.9 * 5 rounds back to 5) after about 35 steps, some 7 M moves, so the
# schedule ends within the budget even on a busy machine.
QUALITY_START_TEMP = 200

# Sizes of the runs (the --quick values are for checking that the script
# works, not for numbers).
FULL = {
    "python_tsp_ls_cap_s": 60.0,
    "fast_tsp_short_s": 1.0,
    "vornik_sa_moves": 10_000_000,
    "simanneal_steps": 300_000,
    "python_tsp_sa_s": 10.0,
    "quality_s": 10,
    "vornik_quality_moves_per_temp": 200_000,
    "call_repeats": 5,
    "eval_calls": 1_000_000,
    "swap_calls": 200_000,
}
QUICK = {
    "python_tsp_ls_cap_s": 3.0,
    "fast_tsp_short_s": 0.2,
    "vornik_sa_moves": 500_000,
    "simanneal_steps": 10_000,
    "python_tsp_sa_s": 1.0,
    "quality_s": 1,
    "vornik_quality_moves_per_temp": 20_000,
    "call_repeats": 2,
    "eval_calls": 20_000,
    "swap_calls": 5_000,
}


# ---------------------------------------------------------------- instances


def instance_path(name: str) -> Path:
    return DATA / f"{name}.tsp"


def read_coords(path: Path) -> list[tuple[float, float]]:
    """The NODE_COORD_SECTION of a TSPLIB EUC_2D file, in node order."""
    coords, inside = [], False
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] == "NODE_COORD_SECTION":
                inside = True
            elif inside and len(fields) == 3:
                coords.append((float(fields[1]), float(fields[2])))
            elif inside and fields:
                break
    return coords


def distance_matrix(coords):
    """TSPLIB's EUC_2D distance: the Euclidean distance rounded to the nearest integer."""
    import numpy as np

    xy = np.asarray(coords, dtype=np.float64)
    diff = xy[:, None, :] - xy[None, :, :]
    return np.floor(np.sqrt((diff * diff).sum(axis=-1)) + 0.5).astype(np.int64)


def tour_length(tour, dist) -> int:
    """Closed-tour length: the one function that values every library's tour."""
    n = len(tour)
    return int(sum(dist[tour[k - 1]][tour[k]] for k in range(n)))


def check_tour(tour, n: int) -> None:
    if sorted(int(c) for c in tour) != list(range(n)):
        raise RuntimeError(f"not a permutation of 0..{n - 1}")


def random_tour(n: int) -> list[int]:
    tour = list(range(n))
    random.Random(SEED).shuffle(tour)
    return tour


def nearest_neighbour_tour(dist) -> list[int]:
    """From city 0, always on to the nearest city not yet visited (ties: the lowest number)."""
    import numpy as np

    n = len(dist)
    visited = np.zeros(n, dtype=bool)
    tour = [0]
    visited[0] = True
    for _ in range(n - 1):
        row = np.where(visited, np.iinfo(np.int64).max, dist[tour[-1]])
        city = int(np.argmin(row))
        tour.append(city)
        visited[city] = True
    return tour


def gap(length: float, name: str) -> float:
    return 100.0 * (length - OPTIMUM[name]) / OPTIMUM[name]


class Instance:
    def __init__(self, name: str):
        self.name = name
        self.path = instance_path(name)
        self.coords = read_coords(self.path)
        self.n = len(self.coords)
        self.dist = distance_matrix(self.coords)  # numpy, int64
        self.dist_rows = self.dist.tolist()  # lists index faster from Python
        self.identity_length = tour_length(list(range(self.n)), self.dist_rows)
        self.starts = {
            "random": random_tour(self.n),
            "nearest neighbour": nearest_neighbour_tour(self.dist),
        }
        for tour in self.starts.values():
            check_tour(tour, self.n)


# ---------------------------------------------------------------- vornik


def vornik_problem(vornik, inst: Instance, move_type, start: str):
    ev = vornik.Evaluation.tsp_from_tsplib(str(inst.path))
    problem = vornik.Problem.array_problem(move_type, ev)
    # Our own matrix and vornik's reader must describe the same instance.
    if problem.eval() != inst.identity_length:
        raise RuntimeError(
            f"{inst.name}: vornik's identity length {problem.eval()!r} differs from "
            f"{inst.identity_length!r}"
        )
    problem.set_state(inst.starts[start])
    return problem


def vornik_tour_length(problem, log, inst: Instance) -> int:
    """vornik's best tour, read back and valued like every other library's."""
    tour = problem.best_state()
    check_tour(tour, inst.n)
    length = tour_length(tour, inst.dist_rows)
    if length != log[-1][1]:
        raise RuntimeError(
            f"{inst.name}: best_state() has length {length}, the log says {log[-1][1]}"
        )
    return length


def cooling_steps(start: int, alpha: float) -> int:
    """Steps until vornik's integer temperature stops changing (round half up)."""
    steps, temp = 0, start
    while temp > 0 and math.floor(alpha * temp + 0.5) != temp:
        temp = math.floor(alpha * temp + 0.5)
        steps += 1
    return steps


def vornik_annealing(vornik, problem, termination, moves_per_temp: int, start_temp: int):
    return vornik.LocalSearch.simulated_annealing(
        start_temp,
        True,
        problem,
        termination,
        vornik.Cooling.geometric_cooling(SA_ALPHA),
        vornik.IterationsPerTemp.cnst_iter_temp(moves_per_temp),
    )


# ---------------------------------------------------------------- 1. 2-opt descent


def two_opt_rows(inst: Instance, size: dict) -> list[dict]:
    import numpy as np

    import fast_tsp
    import vornik
    from python_tsp.heuristics import solve_tsp_local_search

    rows = []
    for start in STARTS:
        problem = vornik_problem(vornik, inst, vornik.MoveType.reverse(seed=SEED), start)
        search = vornik.LocalSearch.steepest_descent(
            True, problem, vornik.Termination.always_true()
        )
        t0 = time.perf_counter()
        log = search.run()
        wall = time.perf_counter() - t0
        rows.append(
            {
                "start": start,
                "library": "vornik",
                "method": "steepest descent, MoveType.reverse",
                "time_s": wall,
                "length": vornik_tour_length(problem, log, inst),
                "improving_moves": log[-1][3],
                "local_optimum": True,
                "note": f"best improvement, {log[-1][3]:,} moves",
            }
        )

        random.seed(SEED)
        np.random.seed(SEED)
        cap = size["python_tsp_ls_cap_s"]
        t0 = time.perf_counter()
        tour, _ = solve_tsp_local_search(
            inst.dist, x0=inst.starts[start], perturbation_scheme="two_opt", max_processing_time=cap
        )
        wall = time.perf_counter() - t0
        check_tour(tour, inst.n)
        hit_cap = wall >= 0.98 * cap
        rows.append(
            {
                "start": start,
                "library": "python-tsp",
                "method": "solve_tsp_local_search two_opt",
                "time_s": wall,
                "length": tour_length(tour, inst.dist_rows),
                "local_optimum": not hit_cap,
                "note": (
                    f"stopped by its {cap:g} s cap, NOT a local optimum"
                    if hit_cap
                    else "first improvement in a random neighbour order (seeded)"
                ),
            }
        )

    budget = size["fast_tsp_short_s"]
    t0 = time.perf_counter()
    tour = fast_tsp.find_tour(inst.dist, duration_seconds=budget, max_threads=1)
    wall = time.perf_counter() - t0
    check_tour(tour, inst.n)
    rows.append(
        {
            "start": "its own",
            "library": "fast-tsp solver",
            "method": f"find_tour, {budget:g} s, 1 thread",
            "time_s": wall,
            "length": tour_length(tour, inst.dist_rows),
            "local_optimum": None,
            "note": "no plain 2-opt descent and no start tour offered: its full solver",
        }
    )
    for row in rows:
        row["instance"] = inst.name
        row["gap_pct"] = gap(row["length"], inst.name)
    return rows


# ---------------------------------------------------------------- 2. annealing speed


def make_two_opt_annealer(Annealer):
    class TwoOptAnnealer(Annealer):
        """2-opt moves with an O(1) energy delta; city state[0] stays first."""

        copy_strategy = "slice"

        def __init__(self, state, dist):
            self.dist = dist
            self.n = len(state)
            self.energy_calls = 0
            super().__init__(state)

        def move(self):
            a, n, d = self.state, self.n, self.dist
            i = random.randrange(1, n)
            j = random.randrange(1, n - 1)
            if j >= i:
                j += 1
            else:
                i, j = j, i
            p, q, r, s = a[i - 1], a[i], a[j], a[(j + 1) % n]
            delta = d[p][r] + d[q][s] - d[p][q] - d[r][s]
            a[i : j + 1] = a[j : i - 1 : -1]
            return delta  # simanneal adds this to the energy instead of calling energy()

        def energy(self):
            self.energy_calls += 1
            return tour_length(self.state, self.dist)

    return TwoOptAnnealer


def annealing_rows(inst: Instance, size: dict) -> list[dict]:
    rows = []
    for start in STARTS:
        rows += annealing_rows_from(inst, size, start)
    return rows


def annealing_rows_from(inst: Instance, size: dict, start: str) -> list[dict]:
    import numpy as np

    import vornik
    from python_tsp.heuristics import solve_tsp_simulated_annealing
    from simanneal import Annealer

    rows = []
    first = inst.starts[start]

    moves = size["vornik_sa_moves"]
    problem = vornik_problem(vornik, inst, vornik.MoveType.reverse(seed=SEED), start)
    search = vornik_annealing(
        vornik,
        problem,
        vornik.Termination.max_iterations(moves),
        moves // SA_TEMPERATURES,
        SA_START_TEMP,
    )
    t0 = time.perf_counter()
    log = search.run()
    wall = time.perf_counter() - t0
    done = log[-1][3]
    inner = log[-1][0] / 1e9
    rows.append(
        {
            "library": "vornik",
            "method": (
                f"simulated_annealing({SA_START_TEMP}, geometric {SA_ALPHA}, "
                f"{moves // SA_TEMPERATURES} moves/temp), MoveType.reverse, "
                f"Termination.max_iterations({moves})"
            ),
            "moves": done,
            "time_s": wall,
            "moves_per_s": done / wall,
            "best_length": vornik_tour_length(problem, log, inst),
            "note": (
                f"{done / inner / 1e6:.2f} M/s by its own clock ({inner:.3f} s); the wall "
                f"time includes returning {len(log)} log rows to Python"
            ),
        }
    )

    steps = size["simanneal_steps"]
    random.seed(SEED)
    annealer = make_two_opt_annealer(Annealer)(first[:], inst.dist_rows)
    annealer.Tmax = float(SA_START_TEMP)
    annealer.Tmin = SA_END_TEMP
    annealer.steps = steps
    annealer.updates = 0  # no progress printing
    t0 = time.perf_counter()
    state, energy = annealer.anneal()
    wall = time.perf_counter() - t0
    check_tour(state, inst.n)
    length = tour_length(state, inst.dist_rows)
    if length != energy:
        raise RuntimeError(f"simanneal's tracked energy {energy} != tour length {length}")
    rows.append(
        {
            "library": "simanneal",
            "method": (
                f"Annealer subclass, 2-opt move returning its delta, Tmax {SA_START_TEMP} "
                f"-> Tmin {SA_END_TEMP:g}, {steps} steps"
            ),
            "moves": steps,
            "time_s": wall,
            "moves_per_s": steps / wall,
            "best_length": length,
            "note": f"energy() called {annealer.energy_calls}x, otherwise incremental",
        }
    )

    budget = size["python_tsp_sa_s"]
    random.seed(SEED)
    np.random.seed(SEED)
    with tempfile.TemporaryDirectory() as tmp:
        log_file = Path(tmp) / "sa.log"
        t0 = time.perf_counter()
        tour, _ = solve_tsp_simulated_annealing(
            inst.dist,
            x0=first,
            perturbation_scheme="two_opt",
            max_processing_time=budget,
            log_file=str(log_file),
        )
        wall = time.perf_counter() - t0
        # Its log file has one "Temperature ..." line per neighbour tried.
        with open(log_file, encoding="utf-8", errors="replace") as f:
            tried = sum(1 for line in f if line.startswith("Temperature"))
    check_tour(tour, inst.n)
    rows.append(
        {
            "library": "python-tsp",
            "method": f"solve_tsp_simulated_annealing two_opt, {budget:g} s budget",
            "moves": tried,
            "time_s": wall,
            "moves_per_s": tried / wall,
            "best_length": tour_length(tour, inst.dist_rows),
            "note": (
                "moves counted from its log file (one line per neighbour tried); "
                "writing that log slows it, so the rate is a lower bound; its own schedule"
            ),
        }
    )
    for row in rows:
        row["start"] = start
    return rows


# ---------------------------------------------------------------- 3. quality in 10 s


def ortools_tour(inst: Instance, seconds: int, first: list[int]):
    from ortools.constraint_solver import pywrapcp, routing_enums_pb2

    manager = pywrapcp.RoutingIndexManager(inst.n, 1, 0)
    routing = pywrapcp.RoutingModel(manager)
    transit = routing.RegisterTransitMatrix(inst.dist_rows)
    routing.SetArcCostEvaluatorOfAllVehicles(transit)
    params = pywrapcp.DefaultRoutingSearchParameters()
    params.local_search_metaheuristic = (
        routing_enums_pb2.LocalSearchMetaheuristic.GUIDED_LOCAL_SEARCH
    )
    params.time_limit.seconds = seconds
    routing.CloseModelWithParameters(params)
    # The start tour as its one route: city 0 is the depot, the route lists the others.
    at = first.index(0)
    route = first[at + 1 :] + first[:at]
    initial = routing.ReadAssignmentFromRoutes([route], True)
    if initial is None:
        raise RuntimeError("OR-Tools did not accept the start tour")
    solution = routing.SolveFromAssignmentWithParameters(initial, params)
    if solution is None:
        raise RuntimeError("OR-Tools found no solution")
    tour, index = [], routing.Start(0)
    while not routing.IsEnd(index):
        tour.append(manager.IndexToNode(index))
        index = solution.Value(routing.NextVar(index))
    if tour_length(tour, inst.dist_rows) != solution.ObjectiveValue():
        raise RuntimeError("OR-Tools' objective does not match its tour")
    return tour


def quality_rows(inst: Instance, size: dict) -> list[dict]:
    import fast_tsp
    import vornik

    seconds = size["quality_s"]
    per_temp = size["vornik_quality_moves_per_temp"]
    steps = cooling_steps(QUALITY_START_TEMP, SA_ALPHA)
    rows = []
    for start in STARTS:
        problem = vornik_problem(vornik, inst, vornik.MoveType.reverse(seed=SEED), start)
        search = vornik_annealing(
            vornik, problem, vornik.Termination.max_sec(seconds), per_temp, QUALITY_START_TEMP
        )
        t0 = time.perf_counter()
        log = search.run()
        wall = time.perf_counter() - t0
        rows.append(
            {
                "start": start,
                "library": "vornik",
                "method": (
                    f"simulated_annealing({QUALITY_START_TEMP}, geometric {SA_ALPHA}, {per_temp} "
                    f"moves/temp), MoveType.reverse, Termination.max_sec({seconds})"
                ),
                "time_s": wall,
                "length": vornik_tour_length(problem, log, inst),
                "note": (
                    f"{log[-1][3]:,} moves, {min(log[-1][3] // per_temp, steps)} of the {steps} "
                    f"cooling steps down to {SA_END_TEMP:g}"
                ),
            }
        )

        t0 = time.perf_counter()
        tour = ortools_tour(inst, seconds, inst.starts[start])
        wall = time.perf_counter() - t0
        check_tour(tour, inst.n)
        rows.append(
            {
                "start": start,
                "library": "OR-Tools",
                "method": f"routing, GUIDED_LOCAL_SEARCH from the start tour, {seconds} s limit",
                "time_s": wall,
                "length": tour_length(tour, inst.dist_rows),
                "note": "guided local search",
            }
        )

    t0 = time.perf_counter()
    tour = fast_tsp.find_tour(inst.dist, duration_seconds=float(seconds), max_threads=1)
    wall = time.perf_counter() - t0
    check_tour(tour, inst.n)
    rows.append(
        {
            "start": "its own",
            "library": "fast-tsp",
            "method": f"find_tour, {seconds} s, 1 thread",
            "time_s": wall,
            "length": tour_length(tour, inst.dist_rows),
            "note": "its full solver; takes no start tour",
        }
    )
    for row in rows:
        row["instance"] = inst.name
        row["gap_pct"] = gap(row["length"], inst.name)
    return rows


# ---------------------------------------------------------------- 4. call cost


def best_ns_per_call(fn, calls: int, repeats: int) -> float:
    """Fastest of `repeats` loops, per call (the loop overhead is included)."""
    best = math.inf
    for _ in range(repeats):
        t0 = time.perf_counter_ns()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter_ns() - t0) / calls)
    return best


def call_cost(size: dict) -> dict:
    import vornik

    n = 10
    matrix = [[float(abs(i - j)) for j in range(n)] for i in range(n)]
    problem = vornik.Problem.array_problem(
        vornik.MoveType.swap(seed=SEED), vornik.Evaluation.tsp(matrix)
    )
    swap = vornik.MoveType.swap

    def plain_function():
        return 0.0

    repeats = size["call_repeats"]
    return {
        "interpreter": f"{platform.python_implementation()} {platform.python_version()}",
        "executable": sys.executable,
        "problem_eval_n10_ns": best_ns_per_call(problem.eval, size["eval_calls"], repeats),
        "move_type_swap_ns": best_ns_per_call(lambda: swap(SEED), size["swap_calls"], repeats),
        "plain_python_call_ns": best_ns_per_call(plain_function, size["eval_calls"], repeats),
        "note": f"fastest of {repeats} loops, loop overhead included",
    }


# ---------------------------------------------------------------- report


def machine_info() -> dict:
    info = {
        "platform": platform.platform(),
        "machine": platform.machine(),
        "processor": platform.processor(),
        "cpu_count": os.cpu_count(),
        "python": f"{platform.python_implementation()} {platform.python_version()}",
    }
    if hasattr(os, "getloadavg"):
        # Other work on the machine slows every library alike; this shows how much there was.
        info["load_average_at_start"] = [round(x, 2) for x in os.getloadavg()]
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    info["cpu_model"] = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        info["memory_gib"] = round(
            os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30, 1
        )
    except (ValueError, OSError, AttributeError):
        pass
    return info


def versions() -> dict:
    out = {}
    for dist in ("vornik", "python-tsp", "fast-tsp", "simanneal", "ortools", "numpy"):
        try:
            out[dist] = importlib.metadata.version(dist)
        except importlib.metadata.PackageNotFoundError:
            out[dist] = None
    return out


def table(headers: list[str], rows: list[list[str]]) -> str:
    widths = [max(len(h), *(len(r[k]) for r in rows)) for k, h in enumerate(headers)]
    line = lambda cells: "  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()
    out = [line(headers), line(["-" * w for w in widths])]
    out += [line(r) for r in rows]
    return "\n".join(out)


def fmt_time(seconds: float) -> str:
    return f"{seconds * 1000:.1f} ms" if seconds < 1 else f"{seconds:.2f} s"


def report(result: dict) -> str:
    parts = [
        "vornik compared with other Python libraries",
        f"date:     {result['date']}",
        f"command:  {result['command']}",
    ]
    if result.get("runner"):
        parts.append(f"runner:   {result['runner']}")
    m = result["machine"]
    parts.append(
        f"machine:  {m.get('cpu_model', m['processor'])}, {m['cpu_count']} cores, "
        f"{m.get('memory_gib', '?')} GiB; {m['platform']}; {m['python']}"
    )
    if "load_average_at_start" in m:
        load = " / ".join(f"{x:g}" for x in m["load_average_at_start"])
        end = " / ".join(f"{x:g}" for x in result.get("load_average_at_end", []))
        parts.append(f"load:     {load} (1/5/15 min) at start, {end} at end")
    parts.append("versions: " + ", ".join(f"{k} {v}" for k, v in result["versions"].items()))
    if result["quick"]:
        parts.append("QUICK MODE: small budgets, numbers not meaningful")

    parts.append(
        "start tours: 'random' is the same seeded random permutation for every library, "
        "'nearest neighbour' the tour from city 0 always on to the nearest unvisited city; "
        "'its own': the library takes no start tour"
    )
    parts.append(
        "every length: the library's tour valued by one function with TSPLIB's EUC_2D distances; "
        f"gaps to the published optima ({', '.join(f'{k} {v}' for k, v in result['optimum'].items())})"
    )
    parts.append("\n1. 2-opt descent to a local optimum")
    parts.append(
        table(
            ["instance", "start", "library", "time", "length", "gap", "local opt", "note"],
            [
                [
                    r["instance"],
                    r["start"],
                    r["library"],
                    fmt_time(r["time_s"]),
                    f"{r['length']}",
                    f"{r['gap_pct']:.2f}%",
                    {True: "yes", False: "no", None: "-"}[r["local_optimum"]],
                    r["note"],
                ]
                for r in result["two_opt"]
            ],
        )
    )
    parts.append("\n2. simulated annealing on pr1002 (2-opt moves)")
    parts.append(
        table(
            ["start", "library", "moves", "time", "moves/s", "best length", "note"],
            [
                [
                    r["start"],
                    r["library"],
                    f"{r['moves']:,}",
                    fmt_time(r["time_s"]),
                    f"{r['moves_per_s']:,.0f}",
                    f"{r['best_length']}",
                    r["note"],
                ]
                for r in result["annealing"]
            ],
        )
    )
    methods = {r["library"]: r["method"] for r in result["annealing"]}
    parts.append("   " + "\n   ".join(f"{k}: {v}" for k, v in methods.items()))
    q = result["quality"]
    parts.append(f"\n3. quality in a fixed budget of {result['sizes']['quality_s']} s")
    parts.append(
        table(
            ["instance", "start", "library", "time", "length", "gap to optimum", "note"],
            [
                [
                    r["instance"],
                    r["start"],
                    r["library"],
                    fmt_time(r["time_s"]),
                    f"{r['length']}",
                    f"{r['gap_pct']:.2f}%",
                    r["note"],
                ]
                for r in q
            ],
        )
    )
    seen = {}
    for r in q:
        seen.setdefault(r["library"], r["method"])
    parts.append("   " + "\n   ".join(f"{k}: {v}" for k, v in seen.items()))
    parts.append("\n4. cost of one Python call into vornik")
    costs = result["call_cost"]
    parts.append(
        table(
            ["interpreter", "Problem.eval() n=10", "MoveType.swap(seed)", "plain Python call"],
            [
                [
                    c["interpreter"],
                    f"{c['problem_eval_n10_ns']:.0f} ns",
                    f"{c['move_type_swap_ns']:.0f} ns",
                    f"{c['plain_python_call_ns']:.0f} ns",
                ]
                for c in costs
            ]
            + [
                [f"{name}: skipped ({why})", "-", "-", "-"]
                for name, why in result["skipped_interpreters"]
            ],
        )
    )
    parts.append("   " + costs[0]["note"])
    return "\n".join(parts)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--quick", action="store_true", help="tiny budgets, to check the script runs"
    )
    parser.add_argument(
        "--call-cost-only",
        metavar="JSON",
        help="measure only the call cost (vornik alone) and write it to JSON",
    )
    parser.add_argument(
        "--extra-call-cost",
        metavar="JSON",
        action="append",
        default=[],
        help="call-cost result of another interpreter to add to the report",
    )
    parser.add_argument(
        "--skipped-interpreter",
        metavar="NAME:REASON",
        action="append",
        default=[],
        help="an interpreter whose call cost was not measured, and why (a row of the report)",
    )
    parser.add_argument("--out", metavar="JSON", help="where to write the JSON result")
    args = parser.parse_args(argv)
    size = QUICK if args.quick else FULL

    if args.call_cost_only:
        Path(args.call_cost_only).write_text(json.dumps(call_cost(size), indent=2))
        return 0

    now = datetime.datetime.now().astimezone()
    result = {
        "date": now.isoformat(timespec="seconds"),
        "command": " ".join(shlex.quote(a) for a in [sys.executable, *sys.argv]),
        "runner": os.environ.get("VORNIK_COMPARE_RUNNER"),
        "machine": machine_info(),
        "versions": versions(),
        "quick": args.quick,
        "sizes": size,
        "optimum": OPTIMUM,
    }
    instances = {name: Instance(name) for name in OPTIMUM}
    started = time.perf_counter()
    load = result["machine"].get("load_average_at_start")
    print(f"load average at start: {load} (1/5/15 min, {os.cpu_count()} cores)", flush=True)

    result["two_opt"] = [row for inst in instances.values() for row in two_opt_rows(inst, size)]
    result["annealing"] = annealing_rows(instances["pr1002"], size)
    result["quality"] = [row for inst in instances.values() for row in quality_rows(inst, size)]
    result["call_cost"] = [call_cost(size)]
    for path in args.extra_call_cost:
        result["call_cost"].append(json.loads(Path(path).read_text()))
    result["skipped_interpreters"] = [tuple(x.split(":", 1)) for x in args.skipped_interpreter]
    if not args.extra_call_cost and not args.skipped_interpreter:
        result["skipped_interpreters"] = [
            ("PyPy", "not measured: run.sh measures it when .venv-pypy exists")
        ]
    result["total_s"] = time.perf_counter() - started
    if hasattr(os, "getloadavg"):
        result["load_average_at_end"] = [round(x, 2) for x in os.getloadavg()]

    print(report(result))
    print(f"\ntotal {result['total_s']:.0f} s")
    out = Path(args.out) if args.out else RESULTS / f"compare-{now.date().isoformat()}.json"
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(json.dumps(result, indent=2))
    print(f"JSON written to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
