"""Asymmetric tours: vornik's iterated local search against LKH-3 (through elkai) and,
where installed, OR-Tools routing with guided local search, on every asymmetric
TSPLIB instance in ../shared/data (the .matrix.txt files and the .atsp files).

Every tour a solver returns is read back and measured by one function, tour_length,
over the instance's integer table (TSPLIB's, diagonal set to 0). The gap is to
TSPLIB's optimum (bestSolutions.atsp.txt). LKH runs once with its defaults and one
run (`runs=1`); its wall time is the budget vornik gets in the "at LKH's time"
column. vornik starts from the identity tour, seed r for run r (1, 2, ...), and
reports its median gap over the runs and how many runs reached the optimum within
1 s. The machine load is printed before and after: the machine is shared, so
compare the columns of one run, not runs of different days.
"""

import argparse
import os
import statistics
import time
from pathlib import Path

import vornik

REPO = Path(__file__).resolve().parents[2]
DATA = Path(os.environ.get("VORNIK_DATA", REPO.parent / "shared" / "data"))


def read_matrix_txt(path):
    rows = [
        [float(x) for x in line.split()]
        for line in path.read_text().splitlines()
        if "#" not in line and line.strip()
    ]
    return rows


def read_atsp(path):
    lines = path.read_text().splitlines()
    n = next(int(l.split(":")[1]) for l in lines if l.strip().startswith("DIMENSION"))
    at = next(i for i, l in enumerate(lines) if l.strip().startswith("EDGE_WEIGHT_SECTION"))
    tokens = []
    for line in lines[at + 1 :]:
        if line.strip().startswith("EOF"):
            break
        tokens.extend(float(t) for t in line.split())
    rows = [tokens[i * n : (i + 1) * n] for i in range(n)]
    for i in range(n):
        rows[i][i] = 0.0
    return rows


def optima():
    out = {}
    for line in (DATA / "tsplib" / "bestSolutions.atsp.txt").read_text().splitlines():
        if ":" in line:
            name, value = line.split(":")
            out[name.strip()] = float(value)
    out["kro124p"] = out["kro124"]
    return out


def instances():
    """(name, table) for every asymmetric instance, the .atsp file where there is one."""
    found = {}
    for path in sorted(DATA.glob("*.matrix.txt")):
        rows = read_matrix_txt(path)
        n = len(rows)
        if any(rows[i][j] != rows[j][i] for i in range(n) for j in range(i)):
            found[path.name.split(".")[0]] = rows
    for path in sorted((DATA / "tsplib").glob("*.atsp")):
        found[path.stem] = read_atsp(path)
    return sorted(found.items(), key=lambda item: len(item[1]))


def tour_length(d, tour):
    """The one measure every tour goes through: a closed tour over all cities."""
    n = len(d)
    if sorted(tour) != list(range(n)):
        raise ValueError("not a tour over every city")
    return sum(d[tour[k]][tour[(k + 1) % n]] for k in range(n))


def run_vornik(d, seconds, seed):
    problem = vornik.Problem.array_problem(vornik.MoveType.swap_tsp(1), vornik.Evaluation.tsp(d))
    search = vornik.LocalSearch.iterated_local_search(
        True, problem, vornik.Termination.time_limit(seconds), seed=seed
    )
    search.run()
    return list(problem.best_state())


def run_lkh(d, runs):
    import elkai

    tour = elkai.DistanceMatrix([[int(x) for x in row] for row in d]).solve_tsp(runs=runs)
    return tour[:-1]


def run_ortools(d, seconds):
    from ortools.constraint_solver import pywrapcp, routing_enums_pb2

    n = len(d)
    manager = pywrapcp.RoutingIndexManager(n, 1, 0)
    routing = pywrapcp.RoutingModel(manager)
    transit = routing.RegisterTransitMatrix([[int(x) for x in row] for row in d])
    routing.SetArcCostEvaluatorOfAllVehicles(transit)
    params = pywrapcp.DefaultRoutingSearchParameters()
    params.local_search_metaheuristic = (
        routing_enums_pb2.LocalSearchMetaheuristic.GUIDED_LOCAL_SEARCH
    )
    params.time_limit.FromMilliseconds(max(1, int(seconds * 1000)))
    start = routing.ReadAssignmentFromRoutes([list(range(1, n))], True)
    solution = routing.SolveFromAssignmentWithParameters(start, params)
    tour, index = [], routing.Start(0)
    while not routing.IsEnd(index):
        tour.append(manager.IndexToNode(index))
        index = solution.Value(routing.NextVar(index))
    return tour


def timed(fn, *args):
    t = time.perf_counter()
    out = fn(*args)
    return out, time.perf_counter() - t


def gap(length, opt):
    return 100.0 * (length - opt) / opt


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5, help="vornik runs per cell")
    ap.add_argument("--only", nargs="*", help="instance names")
    ap.add_argument("--ortools", action="store_true", help="add OR-Tools at 1 s")
    args = ap.parse_args()
    opt = optima()
    print(f"machine load (1 min) at start: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    rows = []
    for name, d in instances():
        if args.only and name not in args.only:
            continue
        best = opt[name]
        lkh_tour, lkh_wall = timed(run_lkh, d, 1)
        lkh_gap = gap(tour_length(d, lkh_tour), best)
        at_1s, at_lkh, hits, walls = [], [], 0, []
        for r in range(args.runs):
            tour, wall = timed(run_vornik, d, 1.0, r + 1)
            length = tour_length(d, tour)
            at_1s.append(gap(length, best))
            walls.append(wall)
            hits += length == best
            tour, _ = timed(run_vornik, d, lkh_wall, r + 1)
            at_lkh.append(gap(tour_length(d, tour), best))
        row = {
            "name": name,
            "n": len(d),
            "opt": best,
            "lkh": lkh_gap,
            "lkh_wall": lkh_wall,
            "v1": statistics.median(at_1s),
            "hits": hits,
            "vlkh": statistics.median(at_lkh),
            "vlkh_worst": max(at_lkh),
            "wall": statistics.median(walls),
        }
        if args.ortools:
            tour, _ = timed(run_ortools, d, 1.0)
            row["ort"] = gap(tour_length(d, tour), best)
        rows.append(row)
        print(row, flush=True)
    print(f"machine load (1 min) at end: {os.getloadavg()[0]:.1f}")
    print()
    head = "| instance | n | optimum | LKH gap, its wall time | vornik at LKH's time (median, worst) | vornik 1 s median | runs at optimum in 1 s |"
    if args.ortools:
        head += " OR-Tools 1 s |"
    print(head)
    print("|" + "---|" * head.count(" |"))
    for r in rows:
        line = (
            f"| {r['name']} | {r['n']} | {r['opt']:.0f} | {r['lkh']:.2f} %, {r['lkh_wall']:.2f} s "
            f"| {r['vlkh']:.2f} %, {r['vlkh_worst']:.2f} % | {r['v1']:.2f} % | {r['hits']}/{args.runs} |"
        )
        if args.ortools:
            line += f" {r['ort']:.2f} % |"
        print(line)


if __name__ == "__main__":
    main()
