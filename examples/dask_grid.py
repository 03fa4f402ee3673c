"""An experiment grid on a Dask cluster: algorithms x instances x seeds.

Every cell of the grid is one run: the algorithm on the instance, after the
instance is reseeded with the cell's seed and reset to its start, the same
steps `vornik.benchmark` takes before each of its runs. vornik's objects pickle,
so the searches and problems travel to the workers as they are; each cell works
on its own copies, so cells never share state and may run in any order, on any
worker. The results come back in `benchmark`'s layout,
results[algorithm][instance][seed] = run log, and are checked against the same
grid run serially in this process (every search here is deterministic or seeded
annealing, so they must agree to the last bit).

    python examples/dask_grid.py                      # a LocalCluster of 2 processes
    python examples/dask_grid.py --workers 4          # more worker processes
    python examples/dask_grid.py --threads 2          # one process, 2 threads
    python examples/dask_grid.py tcp://host:8786      # an existing cluster

On an existing cluster every worker needs vornik installed (same version) and
the scheduler address of `dask scheduler`; the grid is built here, the
instances travel inside the pickled problems, so the workers need no data
files.

With --threads the cells run on threads of this one process. A run releases
the interpreter lock while it computes, so the threads use separate cores;
the busy time over wall time printed at the end shows how many cores worked
at once. Where the lock is held through a run, the results are the same and
only that ratio drops to about 1.
"""

import argparse
import copy
import os
import sys
import time
from typing import Any, Dict, List, Tuple

try:
    from dask.distributed import Client, LocalCluster, progress
except ImportError:
    print(
        "dask_grid.py: dask.distributed is not installed here (pip install dask distributed); skipped"
    )
    sys.exit(0)

import vornik

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, "data")

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)
Log = List[Tuple[int, float, float, int]]


def read_qap(path: str) -> Tuple[List[List[float]], List[List[float]]]:
    """n, then the distance rows, then the flow rows; '#' lines are comments."""
    with open(path, encoding="utf-8") as f:
        numbers = [float(token) for line in f if "#" not in line for token in line.split()]
    n = int(numbers[0])
    rows = [numbers[1 + r * n : 1 + (r + 1) * n] for r in range(2 * n)]
    return rows[:n], rows[n:]


def instances() -> Dict[str, vornik.Problem]:
    berlin = E.tsp_from_coord2d(os.path.join(DATA, "berlin52.coord2d.txt"))
    ftv = E.tsp_from_dist_matrix(os.path.join(DATA, "ftv33.matrix.txt"))
    nug = E.qap(*read_qap(os.path.join(DATA, "nug20.qap.txt")))
    return {
        "berlin52": P.array_problem(M.reverse(seed=1), berlin),
        "ftv33": P.array_problem(M.swap_tsp(seed=1), ftv),
        "nug20": P.array_problem(M.swap(seed=1), nug),
    }


def algorithms(placeholder: vornik.Problem) -> Dict[str, vornik.LocalSearch]:
    """Each search is built on a placeholder; every cell gives it its instance."""
    return {
        "steepest_descent": L.steepest_descent(True, placeholder, T.always_true()),
        "tabu_search": L.tabu_search(True, placeholder, T.max_iterations(150), 20),
        "annealing": L.simulated_annealing(
            100,
            True,
            placeholder,
            T.max_iterations(50000),
            vornik.Cooling.geometric_cooling(0.9),
            vornik.IterationsPerTemp.cnst_iter_temp(1000),
        ),
    }


def run_cell(search: vornik.LocalSearch, problem: vornik.Problem, seed: int) -> Tuple[Log, float]:
    """One run on private copies (a worker may hold one scattered object for
    many cells); returns the log and the seconds it took."""
    search, problem = copy.deepcopy(search), copy.deepcopy(problem)
    started = time.perf_counter()
    search.set_problem(problem)
    problem.set_seed(seed)
    problem.reset()
    log = search.run()
    return log, time.perf_counter() - started


def values(log: Log) -> List[Tuple[float, float, int]]:
    """A log without its elapsed times, the one column that may differ."""
    return [(best, current, iteration) for _, best, current, iteration in log]


def main(argv: Any = None) -> int:
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument(
        "scheduler", nargs="?", help="address of a running scheduler (default: a LocalCluster)"
    )
    parser.add_argument(
        "--workers", type=int, default=2, help="worker processes of the LocalCluster"
    )
    parser.add_argument(
        "--threads", type=int, default=0, help="run on N threads of this process instead"
    )
    parser.add_argument("--seeds", type=int, default=3, help="seeds 1..N per cell")
    args = parser.parse_args(argv)

    problems = instances()
    searches = algorithms(next(iter(problems.values())))
    seeds = list(range(1, args.seeds + 1))

    cluster = None
    if args.threads:
        cluster = LocalCluster(
            n_workers=1, threads_per_worker=args.threads, processes=False, dashboard_address=None
        )
    elif not args.scheduler:
        cluster = LocalCluster(
            n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None
        )
    with Client(args.scheduler or cluster) as client:
        print(f"cluster: {client}")
        # Send every search and instance once; the cells refer to them.
        remote_searches = {name: client.scatter(s, broadcast=True) for name, s in searches.items()}
        remote_problems = {name: client.scatter(p, broadcast=True) for name, p in problems.items()}
        started = time.perf_counter()
        futures = {
            (a, p, s): client.submit(
                run_cell, remote_searches[a], remote_problems[p], s, pure=False
            )
            for a in searches
            for p in problems
            for s in seeds
        }
        progress(list(futures.values()))
        print()
        done = dict(zip(futures, client.gather(list(futures.values()))))
        wall = time.perf_counter() - started
    if cluster is not None:
        cluster.close()

    results = [[[done[a, p, s][0] for s in seeds] for p in problems] for a in searches]
    busy = sum(seconds for _, seconds in done.values())

    # The same grid, one cell after another, in this process.
    serial = [
        [[run_cell(searches[a], problems[p], s)[0] for s in seeds] for p in problems]
        for a in searches
    ]
    same = all(
        values(results[i][j][k]) == values(serial[i][j][k])
        for i in range(len(searches))
        for j in range(len(problems))
        for k in range(len(seeds))
    )

    width = max(len(a) for a in searches)
    print(f"{'best value (mean over seeds)':>{width + 30}}")
    print(" " * width + "".join(f"{p:>12}" for p in problems))
    for a, per_problem in zip(searches, results):
        means = [sum(log[-1][1] for log in per_seed) / len(per_seed) for per_seed in per_problem]
        print(f"{a:<{width}}" + "".join(f"{m:12.1f}" for m in means))
    print(
        f"{len(futures)} runs in {wall:.2f} s wall, {busy:.2f} s of runs: {busy / wall:.2f} runs at once"
    )
    print("same values as the serial run:", same)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
