"""Large tours from Python: load a TSPLIB coordinate instance as a tour over points, start
from the greedy tour, run the iterated local search for a fixed time, and print the load
time, the gap to the published optimum at each stage, the process's peak resident memory
and the machine load.

    python bench/scale/scale.py [DATA_DIR] [--seconds 60] [--only pla85900]
    python bench/scale/scale.py --uniform 1000000 [--seconds 60] [--seed 1]

DATA_DIR holds the TSPLIB files (default /work/shared/data/tsplib); they are read by path
and never copied into the repository. With --uniform N the instance is N uniform random
points (seeded) in a square of side 10^6, EUC_2D distances, and the tour is rated by its
ratio to the Beardwood-Halton-Hammersley estimate 0.7124 * sqrt(N * area) of the shortest
tour (for uniform points it is about 4 % above the shortest tour at 10^4 cities and
within a fraction of a percent at 10^6). Run one instance per process: the peak resident
memory is the process's.
"""

import argparse
import math
import os
import pathlib
import random
import resource
import time

import vornik

# name, published optimum, the target gap in % after the run
INSTANCES = [
    ("usa13509", 19982859, 4.0),
    ("pla85900", 142382641, 6.0),
]


def peak_rss_mb():
    # ru_maxrss is in kilobytes on Linux.
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def load_average():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


def read_tsplib_points(path):
    """The coordinates and EDGE_WEIGHT_TYPE of a TSPLIB NODE_COORD_SECTION file."""
    kind = None
    points = []
    with open(path) as f:
        for line in f:
            if line.startswith("EDGE_WEIGHT_TYPE"):
                kind = line.split(":")[1].strip()
            if line.startswith("NODE_COORD_SECTION"):
                break
        for line in f:
            fields = line.split()
            if len(fields) < 3:
                break
            points.append((float(fields[1]), float(fields[2])))
    return points, kind


def load(path):
    """The evaluation: through the TSPLIB reader when the module has it."""
    if hasattr(vornik.Evaluation, "tsp_from_tsplib"):
        return vornik.Evaluation.tsp_from_tsplib(str(path)), "tsp_from_tsplib"
    points, kind = read_tsplib_points(path)
    return vornik.Evaluation.tsp_from_coords(points, kind), "tsp_from_coords"


def run(path, optimum, target, seconds, seed):
    row = {"instance": path.stem}
    rss_before = peak_rss_mb()
    start = time.perf_counter()
    evaluation, how = load(path)
    row["load_s"] = time.perf_counter() - start
    row["loader"] = how
    start = time.perf_counter()
    tour = evaluation.greedy_tour()
    row["greedy_s"] = time.perf_counter() - start
    move_type = getattr(vornik.MoveType, "or_opt", vornik.MoveType.reverse)(seed=seed)
    problem = vornik.Problem.array_problem(move_type, evaluation)
    problem.set_state(tour)
    row["greedy_gap"] = 100.0 * (problem.eval() / optimum - 1.0)
    search = vornik.LocalSearch.iterated_local_search(
        True, problem, vornik.Termination.max_sec(seconds), seed=seed
    )
    start = time.perf_counter()
    log = search.run()
    row["run_s"] = time.perf_counter() - start
    row["best"] = log[-1][1]
    row["gap"] = 100.0 * (log[-1][1] / optimum - 1.0)
    row["target"] = target
    row["rss_mb"] = peak_rss_mb()
    row["rss_before_mb"] = rss_before
    return row


def run_uniform(n, seconds, seed):
    side = 1e6
    rnd = random.Random(seed)
    points = [(rnd.uniform(0, side), rnd.uniform(0, side)) for _ in range(n)]
    bhh = 0.7124 * math.sqrt(n * side * side)
    row = {"instance": f"uniform {n}"}
    start = time.perf_counter()
    evaluation = vornik.Evaluation.tsp_from_coords(points, "EUC_2D")
    row["load_s"] = time.perf_counter() - start
    del points
    start = time.perf_counter()
    tour = evaluation.greedy_tour()
    row["greedy_s"] = time.perf_counter() - start
    problem = vornik.Problem.array_problem(vornik.MoveType.or_opt(seed=seed), evaluation)
    problem.set_state(tour)
    del tour
    row["greedy_ratio"] = problem.eval() / bhh
    search = vornik.LocalSearch.iterated_local_search(
        True, problem, vornik.Termination.time_limit(seconds), seed=seed
    )
    start = time.perf_counter()
    log = search.run()
    row["run_s"] = time.perf_counter() - start
    row["ratio"] = log[-1][1] / bhh
    row["kicks"] = log[-1][3]
    row["rss_mb"] = peak_rss_mb()
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data", nargs="?", default="/work/shared/data/tsplib")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", default="")
    parser.add_argument("--uniform", type=int, default=0)
    args = parser.parse_args()
    print(f"command: python {' '.join(os.sys.argv)}")
    print(f"load average before: {load_average()}")
    if args.uniform:
        r = run_uniform(args.uniform, args.seconds, args.seed)
        print(
            f"{'instance':16} {'points s':>8} {'greedy s':>9} {'greedy/BHH':>10} "
            f"{'run s':>6} {'tour/BHH':>8} {'kicks':>8} {'peak RSS MB':>12}"
        )
        print(
            f"{r['instance']:16} {r['load_s']:8.2f} {r['greedy_s']:9.2f} "
            f"{r['greedy_ratio']:10.4f} {r['run_s']:6.1f} {r['ratio']:8.4f} "
            f"{r['kicks']:8d} {r['rss_mb']:12.0f}",
            flush=True,
        )
        print(f"load average: {load_average()}")
        return
    print(
        f"{'instance':10} {'loader':16} {'load s':>7} {'greedy s':>9} {'greedy gap':>11} "
        f"{'run s':>6} {'gap %':>7} {'target':>7} {'peak RSS MB':>12}"
    )
    for name, optimum, target in INSTANCES:
        if args.only and args.only != name:
            continue
        path = pathlib.Path(args.data) / f"{name}.tsp"
        r = run(path, optimum, target, args.seconds, args.seed)
        print(
            f"{r['instance']:10} {r['loader']:16} {r['load_s']:7.2f} {r['greedy_s']:9.2f} "
            f"{r['greedy_gap']:10.2f}% {r['run_s']:6.1f} {r['gap']:6.2f}% {r['target']:6.1f}% "
            f"{r['rss_mb']:12.0f}",
            flush=True,
        )
        print(f"load average: {load_average()}")


if __name__ == "__main__":
    main()
