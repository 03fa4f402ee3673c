"""Gap to the best known tour for vornik's iterated local search, fast-tsp and
OR-Tools routing with guided local search, on the same instances, the same integer
distances and the same start tour, at the same time budgets; with --lkh, LKH-3
(through elkai) with one run and with ten beside vornik given LKH's wall times.

Every solver gets the distances rounded to integers (fast-tsp and OR-Tools accept
nothing else); every tour it returns is read back and measured by one function,
tour_length, with the instance's true distances: TSPLIB's nint distances for the
TSPLIB instances, unrounded Euclidean distances for the random one. The start tour
is the nearest-neighbour tour from city 0; cities are renumbered along it, so it is
the identity permutation every solver starts from (fast-tsp takes no start tour and
builds its own). Run r of a cell gives vornik the seed r (1, 2, 3, ...); fast-tsp and
OR-Tools draw their own; LKH takes the points (EUC_2D, the same integer distances) and
its defaults. The machine load is printed before and after: the machine is shared,
so compare the columns of one run, not runs of different days.

Instances of more than MATRIX_LIMIT cities get no distance table (it would not fit):
only the tour over points and LKH run on them, and tours are measured from the points.
"""

import argparse
import math
import os
import statistics
import sys
import time
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parents[2]
TSPLIB = Path(os.environ.get("VORNIK_TSPLIB", REPO.parent / "shared" / "data" / "tsplib"))
# Optima of the TSPLIB instances (TSPLIB's nint distances).
OPTIMA = {
    "pr1002": 259045,
    "fnl4461": 182566,
    "rat783": 8806,
    "dsj1000": 18659688,
    "d1291": 50801,
    "usa13509": 19982859,
}
# Beyond this many cities no solver gets a table (13509 cities: 1.5 GB per table).
MATRIX_LIMIT = 5000


def read_tsplib(name):
    points, inside = [], False
    for line in (TSPLIB / f"{name}.tsp").read_text().splitlines():
        if line.startswith("NODE_COORD_SECTION"):
            inside = True
        elif line.startswith("EOF"):
            break
        elif inside and line.strip():
            _, x, y = line.split()[:3]
            points.append((float(x), float(y)))
    return np.array(points)


def random_uniform(n, seed):
    # Coordinates up to 46000: every rounded distance fits fast-tsp's 16 bits.
    return np.random.default_rng(seed).uniform(0.0, 46000.0, size=(n, 2))


def clustered(n, clusters, seed):
    """n points in gaussian clusters around uniform centres, inside fast-tsp's range."""
    rng = np.random.default_rng(seed)
    centres = rng.uniform(0.0, 46000.0, size=(clusters, 2))
    sizes = np.full(clusters, n // clusters)
    sizes[: n - sizes.sum()] += 1
    parts = [rng.normal(c, 1500.0, size=(s, 2)) for c, s in zip(centres, sizes)]
    return np.clip(np.concatenate(parts), 0.0, 46000.0)


def euclidean(points):
    diff = points[:, None, :] - points[None, :, :]
    return np.sqrt((diff**2).sum(axis=2))


def nearest_neighbour_tour(points):
    """From city 0 always to the nearest unvisited city (rounded distances, ties to the
    smaller index), one row of distances at a time so that no table is needed."""
    n = len(points)
    seen = np.zeros(n, dtype=bool)
    tour = [0]
    seen[0] = True
    for _ in range(n - 1):
        row = np.sqrt(((points - points[tour[-1]]) ** 2).sum(axis=1))
        row = np.floor(row + 0.5)
        row[seen] = np.inf
        nxt = int(np.argmin(row))
        tour.append(nxt)
        seen[nxt] = True
    return tour


def tour_length(inst, tour):
    """The one measure every tour goes through: a closed tour over all cities, with the
    instance's true distances (TSPLIB's nint ones, or unrounded)."""
    n = len(inst.points)
    if sorted(tour) != list(range(n)):
        raise ValueError("not a tour over every city")
    p = inst.points[np.asarray(tour)]
    edges = np.sqrt(((p - np.roll(p, -1, axis=0)) ** 2).sum(axis=1))
    if inst.nint:
        edges = np.floor(edges + 0.5)
    return float(edges.sum())


class Instance:
    """Points in the order of their nearest-neighbour tour (so that the start tour is the
    identity), whether their true distances are rounded, the best known length, and the
    table of rounded distances, made on first use."""

    def __init__(self, name, points, nint, optimum):
        self.name = name
        self.points = points[nearest_neighbour_tour(points)]
        self.nint = nint
        self.optimum = optimum
        self._int_d = None

    @property
    def int_d(self):
        if len(self.points) > MATRIX_LIMIT:
            raise ValueError(f"{self.name}: no table beyond {MATRIX_LIMIT} cities")
        if self._int_d is None:
            self._int_d = np.floor(euclidean(self.points) + 0.5)
        return self._int_d


def run_vornik(inst, seconds, seed):
    import vornik

    # The tour over points with TSPLIB's EUC_2D rule: nint(sqrt(dx^2 + dy^2)), the
    # integer distances every solver gets, computed when read instead of held in a
    # table (whose candidate lists alone cost fnl4461 much of a one-second budget).
    evaluation = vornik.Evaluation.tsp_from_coords(inst.points.tolist(), "EUC_2D")
    problem = vornik.Problem.array_problem(vornik.MoveType.swap_tsp(1), evaluation)
    search = vornik.LocalSearch.iterated_local_search(
        True, problem, vornik.Termination.max_sec(seconds), seed=seed
    )
    search.run()
    return list(problem.best_state())


def run_vornik_table(inst, seconds, seed):
    import vornik

    problem = vornik.Problem.array_problem(
        vornik.MoveType.swap_tsp(1), vornik.Evaluation.tsp(inst.int_d.tolist())
    )
    search = vornik.LocalSearch.iterated_local_search(
        True, problem, vornik.Termination.max_sec(seconds), seed=seed
    )
    search.run()
    return list(problem.best_state())


def run_fast_tsp(inst, seconds, seed):
    import fast_tsp

    return list(fast_tsp.find_tour(inst.int_d.astype(np.int64), float(seconds)))


def run_ortools(inst, seconds, seed):
    from ortools.constraint_solver import pywrapcp, routing_enums_pb2

    int_d = inst.int_d
    n = len(int_d)
    manager = pywrapcp.RoutingIndexManager(n, 1, 0)
    routing = pywrapcp.RoutingModel(manager)
    transit = routing.RegisterTransitMatrix(int_d.astype(np.int64).tolist())
    routing.SetArcCostEvaluatorOfAllVehicles(transit)
    params = pywrapcp.DefaultRoutingSearchParameters()
    params.local_search_metaheuristic = (
        routing_enums_pb2.LocalSearchMetaheuristic.GUIDED_LOCAL_SEARCH
    )
    params.time_limit.FromSeconds(seconds)
    start = routing.ReadAssignmentFromRoutes([list(range(1, n))], True)
    solution = routing.SolveFromAssignmentWithParameters(start, params)
    tour, index = [], routing.Start(0)
    while not routing.IsEnd(index):
        tour.append(manager.IndexToNode(index))
        index = solution.Value(routing.NextVar(index))
    return tour


def run_lkh(inst, runs, trace=False):
    """LKH-3 (elkai) with its defaults and `runs` runs, on the points with EUC_2D: the
    same integer distances, and no table to pass as text. With `trace`, the same problem
    text and parameters as elkai.Coordinates2D writes, plus TRACE_LEVEL = 1, so that LKH
    prints its preprocessing time and the time of every shorter tour to stdout."""
    import elkai

    coords = {i: (float(x), float(y)) for i, (x, y) in enumerate(inst.points)}
    if not trace:
        tour = elkai.Coordinates2D(coords).solve_tsp(runs=runs)
        return tour[:-1]  # elkai closes the tour on its first city
    from elkai import _elkai

    params = f"RUNS = {runs}\nTRACE_LEVEL = 1\nPROBLEM_FILE = :stdin:\n"
    problem = (
        f"TYPE : TSP\nDIMENSION : {len(coords)}\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n"
    )
    problem += "".join(f"{i + 1} {x} {y}\n" for i, (x, y) in coords.items())
    return [c - 1 for c in _elkai.solve_problem(params, problem)]


SOLVERS = {
    "vornik ILS, points": run_vornik,
    "vornik ILS, table": run_vornik_table,
    "fast-tsp": run_fast_tsp,
    "OR-Tools GLS": run_ortools,
}
# Those that take a table.
NEEDS_TABLE = {"vornik ILS, table", "fast-tsp", "OR-Tools GLS"}
LKH_INSTANCES = ["pr1002", "rat783", "dsj1000", "d1291", "fnl4461", "usa13509", "random2000"]


def make_instance(name):
    """A TSPLIB instance by name, randomN (uniform, unrounded distances) or clusteredN
    (12 gaussian clusters, unrounded)."""
    if name.startswith("random"):
        return Instance(name, random_uniform(int(name[6:]), seed=2000), False, None)
    if name.startswith("clustered"):
        return Instance(name, clustered(int(name[9:]), 12, seed=12), False, None)
    return Instance(name, read_tsplib(name), True, OPTIMA[name])


def instances(quick):
    names = ["pr1002", "random300"] if quick else ["pr1002", "fnl4461", "random2000"]
    # Clusters: the table must do as well as the points, with no plane to read.
    names.append("clustered1500")
    return names


def load():
    return os.getloadavg()[0]


def timed(fn, *args):
    t = time.perf_counter()
    tour = fn(*args)
    return tour, time.perf_counter() - t


def gap(length, ref):
    return f"{100.0 * (length - ref) / ref:.3f} %"


def main_lkh(args):
    """LKH with one run and with ten, each beside vornik (tour over points) given LKH's
    wall time rounded up to whole seconds (vornik's time limit takes whole seconds)."""
    names = args.instances.split(",") if args.instances else LKH_INSTANCES
    lkh_runs = [int(r) for r in args.lkh_runs.split(",")]
    print(f"machine load (1 min) at start: {load():.1f} on {os.cpu_count()} cores")
    rows = []
    for name in names:
        inst = make_instance(name)
        start = tour_length(inst, list(range(len(inst.points))))
        for runs in lkh_runs:
            tour, wall = timed(run_lkh, inst, runs)
            lkh = tour_length(inst, tour)
            print(
                f"  {name} LKH runs={runs}: {lkh:.0f} (start {start:.0f}, wall {wall:.1f} s, "
                f"load {load():.1f})",
                flush=True,
            )
            seconds = max(1, math.ceil(wall))
            ours = []
            for run in range(args.runs if runs == 1 else args.long_runs or args.runs):
                tour, our_wall = timed(run_vornik, inst, seconds, run + 1)
                ours.append(tour_length(inst, tour))
                print(
                    f"  {name} vornik {seconds} s seed {run + 1}: {ours[-1]:.0f} "
                    f"(wall {our_wall:.1f} s, load {load():.1f})",
                    flush=True,
                )
            rows.append((name, runs, lkh, wall, statistics.median(ours), seconds, inst.optimum))
    print(f"machine load (1 min) at end: {load():.1f}")
    print()
    print("| instance | LKH runs | LKH gap | LKH wall | vornik median gap at that time |")
    print("|---|---|---|---|---|")
    for name, runs, lkh, wall, ours, seconds, opt in rows:
        ref = opt if opt is not None else min(lkh, ours)
        print(
            f"| {name} | {runs} | {gap(lkh, ref)} | {wall:.1f} s | {gap(ours, ref)} ({seconds} s) |"
        )
    print()
    print(
        "Gap = (length - reference) / reference; reference: the TSPLIB optimum (best known "
        f"for usa13509), else the shorter tour of the row. vornik: the median of its seeds."
    )


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="small instances, 1 s only")
    ap.add_argument("--runs", type=int, default=1, help="runs per cell (median reported)")
    ap.add_argument("--instances", help="comma-separated names (TSPLIB, randomN, clusteredN)")
    ap.add_argument("--lkh", action="store_true", help="LKH (elkai) beside vornik at its times")
    ap.add_argument("--lkh-runs", default="1,10", help="LKH's RUNS values, comma-separated")
    ap.add_argument(
        "--long-runs", type=int, help="vornik's runs beside LKH of more than one run (--runs)"
    )
    args = ap.parse_args()
    if args.lkh:
        return main_lkh(args)
    budgets = [1] if args.quick else [1, 10]
    print(f"machine load (1 min) at start: {load():.1f} on {os.cpu_count()} cores")
    lengths = {}
    names = args.instances.split(",") if args.instances else instances(args.quick)
    refs = {}
    for name in names:
        inst = make_instance(name)
        start = tour_length(inst, list(range(len(inst.points))))
        for seconds in budgets:
            for solver, fn in SOLVERS.items():
                if solver in NEEDS_TABLE and len(inst.points) > MATRIX_LIMIT:
                    continue
                runs = []
                for run in range(args.runs):
                    tour, wall = timed(fn, inst, seconds, run + 1)
                    runs.append((tour_length(inst, tour), wall))
                lengths[name, seconds, solver] = (
                    statistics.median(r[0] for r in runs),
                    statistics.median(r[1] for r in runs),
                )
                print(
                    f"  {name} {seconds}s {solver}: {lengths[name, seconds, solver][0]:.1f} "
                    f"(start {start:.1f}, wall {lengths[name, seconds, solver][1]:.2f} s, "
                    f"load {load():.1f})",
                    flush=True,
                )
        found = [v[0] for k, v in lengths.items() if k[0] == name]
        refs[name] = inst.optimum if inst.optimum is not None else min(found)
    print(f"machine load (1 min) at end: {load():.1f}")
    print()
    header = "| solver | " + " | ".join(f"{n} {s} s" for n in names for s in budgets) + " |"
    print(header)
    print("|" + "---|" * (1 + len(names) * len(budgets)))
    for solver in SOLVERS:
        cells = []
        for n in names:
            for s in budgets:
                cell = lengths.get((n, s, solver))
                cells.append(f"{100.0 * (cell[0] - refs[n]) / refs[n]:.2f} %" if cell else "—")
        print(f"| {solver} | " + " | ".join(cells) + " |")
    print()
    print(
        "Gap = (length - reference) / reference; reference: the TSPLIB optimum, or for the "
        "random and clustered instances the best tour any solver found in this run."
    )


if __name__ == "__main__":
    sys.exit(main())
