"""Gap to the best known tour for vornik's iterated local search, fast-tsp and
OR-Tools routing with guided local search, on the same instances, the same integer
distances and the same start tour, at the same time budgets.

Every solver gets the distances rounded to integers (fast-tsp and OR-Tools accept
nothing else); every tour it returns is read back and measured by one function,
tour_length, with the instance's true distances: TSPLIB's nint distances for the
TSPLIB instances, unrounded Euclidean distances for the random one. The start tour
is the nearest-neighbour tour from city 0; cities are renumbered along it, so it is
the identity permutation every solver starts from (fast-tsp takes no start tour and
builds its own). Run r of a cell gives vornik the seed r (1, 2, 3, ...); fast-tsp and
OR-Tools draw their own. The machine load is printed before and after: the machine is shared,
so compare the columns of one run, not runs of different days.
"""

import argparse
import math
import os
import statistics
import sys
import time
from pathlib import Path

import numpy as np

import vornik

REPO = Path(__file__).resolve().parents[2]
TSPLIB = Path(os.environ.get("VORNIK_TSPLIB", REPO.parent / "shared" / "data" / "tsplib"))
# Optima of the TSPLIB instances (TSPLIB's nint distances).
OPTIMA = {"pr1002": 259045, "fnl4461": 182566}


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


def euclidean(points):
    diff = points[:, None, :] - points[None, :, :]
    return np.sqrt((diff**2).sum(axis=2))


def nearest_neighbour_tour(d):
    n = len(d)
    seen = np.zeros(n, dtype=bool)
    tour = [0]
    seen[0] = True
    for _ in range(n - 1):
        row = np.where(seen, np.inf, d[tour[-1]])
        nxt = int(np.argmin(row))
        tour.append(nxt)
        seen[nxt] = True
    return tour


def tour_length(true_d, tour):
    """The one measure every tour goes through: a closed tour over all cities."""
    n = len(true_d)
    if sorted(tour) != list(range(n)):
        raise ValueError("not a tour over every city")
    return float(sum(true_d[tour[k], tour[(k + 1) % n]] for k in range(n)))


def run_vornik(int_d, points, seconds, seed):
    # The tour over points with TSPLIB's EUC_2D rule: nint(sqrt(dx^2 + dy^2)), the
    # integer distances every solver gets, computed when read instead of held in a
    # table (whose candidate lists alone cost fnl4461 much of a one-second budget).
    evaluation = vornik.Evaluation.tsp_from_coords(points.tolist(), "EUC_2D")
    problem = vornik.Problem.array_problem(vornik.MoveType.swap_tsp(1), evaluation)
    search = vornik.LocalSearch.iterated_local_search(
        True, problem, vornik.Termination.max_sec(seconds), seed=seed
    )
    search.run()
    return list(problem.best_state())


def run_vornik_table(int_d, points, seconds, seed):
    problem = vornik.Problem.array_problem(
        vornik.MoveType.swap_tsp(1), vornik.Evaluation.tsp(int_d.astype(float).tolist())
    )
    search = vornik.LocalSearch.iterated_local_search(
        True, problem, vornik.Termination.max_sec(seconds), seed=seed
    )
    search.run()
    return list(problem.best_state())


def run_fast_tsp(int_d, points, seconds, seed):
    import fast_tsp

    return list(fast_tsp.find_tour(int_d.astype(np.int64), float(seconds)))


def run_ortools(int_d, points, seconds, seed):
    from ortools.constraint_solver import pywrapcp, routing_enums_pb2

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


SOLVERS = {
    "vornik ILS, points": run_vornik,
    "vornik ILS, table": run_vornik_table,
    "fast-tsp": run_fast_tsp,
    "OR-Tools GLS": run_ortools,
}


def instances(quick):
    out = []
    for name in ["pr1002"] + ([] if quick else ["fnl4461"]):
        points = read_tsplib(name)
        d = np.floor(euclidean(points) + 0.5)
        out.append((name, points, d, d, OPTIMA[name]))
    points = random_uniform(300 if quick else 2000, seed=2000)
    true_d = euclidean(points)
    out.append((f"random{len(points)}", points, np.floor(true_d + 0.5), true_d, None))
    return out


def renumber(int_d, true_d, points):
    """Cities renumbered along the nearest-neighbour tour: the start is the identity."""
    order = nearest_neighbour_tour(int_d)
    idx = np.ix_(order, order)
    return int_d[idx], true_d[idx], points[order]


def load():
    return os.getloadavg()[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="small instances, 1 s only")
    ap.add_argument("--runs", type=int, default=1, help="runs per cell (median reported)")
    args = ap.parse_args()
    budgets = [1] if args.quick else [1, 10]
    print(f"machine load (1 min) at start: {load():.1f} on {os.cpu_count()} cores")
    lengths = {}
    for name, points, int_d, true_d, opt in instances(args.quick):
        int_d, true_d, points = renumber(int_d, true_d, points)
        start = tour_length(true_d, list(range(len(int_d))))
        for seconds in budgets:
            for solver, fn in SOLVERS.items():
                runs = []
                for run in range(args.runs):
                    t = time.perf_counter()
                    tour = fn(int_d, points, seconds, run + 1)
                    wall = time.perf_counter() - t
                    runs.append((tour_length(true_d, tour), wall))
                lengths[name, seconds, solver] = (
                    statistics.median(r[0] for r in runs),
                    statistics.median(r[1] for r in runs),
                )
                print(
                    f"  {name} {seconds}s {solver}: {lengths[name, seconds, solver][0]:.1f} "
                    f"(start {start:.1f}, wall {lengths[name, seconds, solver][1]:.2f} s, load {load():.1f})",
                    flush=True,
                )
        if opt is None:
            best = min(v[0] for k, v in lengths.items() if k[0] == name)
            lengths[name, "ref"] = best
        else:
            lengths[name, "ref"] = opt
    print(f"machine load (1 min) at end: {load():.1f}")
    print()
    names = [i[0] for i in instances(args.quick)]
    header = "| solver | " + " | ".join(f"{n} {s} s" for n in names for s in budgets) + " |"
    print(header)
    print("|" + "---|" * (1 + len(names) * len(budgets)))
    for solver in SOLVERS:
        cells = []
        for n in names:
            for s in budgets:
                ref = lengths[n, "ref"]
                cells.append(f"{100.0 * (lengths[n, s, solver][0] - ref) / ref:.2f} %")
        print(f"| {solver} | " + " | ".join(cells) + " |")
    print()
    print(
        "Gap = (length - reference) / reference; reference: the TSPLIB optimum, or for the "
        "random instance the best tour any solver found in this run."
    )


if __name__ == "__main__":
    sys.exit(main())
