#!/usr/bin/env python3
"""Quadratic assignment: vornik's robust tabu search beside annealing, a numba tabu
search and scipy.

On QAPLIB instances, for each time budget and seed, runs
  * vornik: LocalSearch.robust_tabu_search with its default settings (phases
    restarted from the best assignment when stuck);
  * plain: the same with perturb=False, the plain robust tabu search;
  * annealing: simulated annealing in numba with a cooling spread over the
    budget (sa_numba.py), the reference a far simpler method sets;
  * numba: the plain robust tabu search with the same settings (rts_numba.py);
  * scipy: scipy.optimize.quadratic_assignment, method "faq", restarted from
    random doubly stochastic starts until the budget is spent (multistart);
and prints one table: the median gap to the published value (QAPLIB .sln)
over the seeds, iterations per second of the tabu searches, with the machine
load. Every method starts from the identity (scipy from its own random
starts). Runs go to `--jobs` worker processes at once (each run is one
process's, single-threaded), longest first. Run it through bench/qap/run.sh,
which builds the environment it needs.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import datetime
import multiprocessing
import json
import os
import platform
import shlex
import statistics
import sys
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE))

import rts_numba  # noqa: E402
import sa_numba  # noqa: E402
import vornik  # noqa: E402

INSTANCES = [
    "nug20",
    "tai20a",
    "bur26a",
    "kra30a",
    "tai50a",
    "tai60b",
    "tai100a",
    "sko100a",
    "wil100",
    "tai256c",
    "tho40",
]
QUICK_INSTANCES = ["nug20", "tai50a", "tai100a"]


def read_tokens(path):
    return [float(t) for t in path.read_text().split()]


def load(data, name):
    """(a, b, published value) from QAPLIB's NAME.dat and NAME.sln."""
    t = read_tokens(data / f"{name}.dat")
    n = int(t[0])
    a = np.array(t[1 : 1 + n * n]).reshape(n, n)
    b = np.array(t[1 + n * n : 1 + 2 * n * n]).reshape(n, n)
    sln = read_tokens(data / f"{name}.sln")
    return a, b, sln[1]


def vornik_problem(a, b):
    """A Problem whose value is sum_ij a[i][j] * b[p[i]][p[j]] (0 for a run that cannot be built)."""
    move = vornik.MoveType.swap(1)
    if hasattr(vornik.Evaluation, "qap_full"):
        return (
            vornik.Problem.array_problem(move, vornik.Evaluation.qap_full(a.tolist(), b.tolist())),
            1.0,
        )
    # The pair-once kind reads only the upper triangle of its first table:
    # with b symmetric and zero diagonals the full sum is its value for
    # (a + a^T, b), with a symmetric for (a, b + b^T).
    if (np.diag(a) == 0).all() or (np.diag(b) == 0).all():
        if (b == b.T).all():
            return (
                vornik.Problem.array_problem(
                    move, vornik.Evaluation.qap((a + a.T).tolist(), b.tolist())
                ),
                1.0,
            )
        if (a == a.T).all():
            return (
                vornik.Problem.array_problem(
                    move, vornik.Evaluation.qap(a.tolist(), (b + b.T).tolist())
                ),
                1.0,
            )
    return None, 1.0


def run_vornik(a, b, seed, seconds, **options):
    problem, _ = vornik_problem(a, b)
    if problem is None:
        return None
    search = vornik.LocalSearch.robust_tabu_search(
        True, problem, vornik.Termination.max_sec(seconds), seed, **options
    )
    rows = search.run()
    elapsed_ns, best, _, iterations = rows[-1]
    return best, iterations / (elapsed_ns / 1e9)


def run_plain(a, b, seed, seconds):
    return run_vornik(a, b, seed, seconds, perturb=False)


def run_annealing(a, b, seed, seconds):
    best, _ = sa_numba.anneal(a, b, seed, seconds)
    return best, None


def run_numba(a, b, seed, seconds):
    start = time.perf_counter()
    best, iterations, _ = rts_numba.robust_tabu_search(a, b, seed, seconds)
    return best, iterations / (time.perf_counter() - start)


def run_scipy(a, b, seed, seconds):
    from scipy.optimize import quadratic_assignment

    rng = np.random.default_rng(seed)
    deadline = time.perf_counter() + seconds
    best = np.inf
    while time.perf_counter() < deadline:
        res = quadratic_assignment(a, b, method="faq", options={"P0": "randomized", "rng": rng})
        best = min(best, float(res.fun))
    return best, None


METHODS = {
    "vornik": run_vornik,
    "plain": run_plain,
    "annealing": run_annealing,
    "numba": run_numba,
    "scipy": run_scipy,
}
DEFAULT_METHODS = ["vornik", "plain", "annealing", "numba", "scipy"]


def run_job(job):
    data, name, method, seconds, seed = job
    a, b, _ = load(Path(data), name)
    return job, METHODS[method](a, b, seed, seconds)


def parse_extra(text):
    """METHOD:SECONDS:INSTANCE,INSTANCE,... -> (method, seconds, [instances])."""
    method, seconds, names = text.split(":")
    if method not in METHODS:
        raise SystemExit(f"--extra {text}: unknown method {method}")
    return method, int(seconds), names.split(",")


def gap(value, published):
    return 100.0 * (value - published) / published


def main():
    ap = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    ap.add_argument(
        "--quick",
        action="store_true",
        help="three instances, 1 s, two seeds: checks the script works",
    )
    ap.add_argument("--data", type=Path, default=REPO.parent / "shared" / "data" / "qaplib")
    ap.add_argument("--instances", nargs="*")
    ap.add_argument("--budgets", nargs="*", type=int)
    ap.add_argument("--seeds", type=int)
    ap.add_argument("--methods", nargs="*", default=DEFAULT_METHODS)
    ap.add_argument(
        "--extra",
        nargs="*",
        default=[],
        type=parse_extra,
        help="further runs METHOD:SECONDS:INST,INST (e.g. vornik:300:tai50a,tai100a)",
    )
    ap.add_argument("--jobs", type=int, default=1, help="runs at once, one process each")
    ap.add_argument("--out", type=Path)
    args = ap.parse_args()
    instances = args.instances or (QUICK_INSTANCES if args.quick else INSTANCES)
    budgets = args.budgets or ([1] if args.quick else [1, 10, 60])
    seeds = list(range(1, 1 + (args.seeds or (2 if args.quick else 3))))

    plan = [(m, t, instances) for m in args.methods for t in budgets] + args.extra
    jobs = [
        (str(args.data), name, method, seconds, seed)
        for method, seconds, names in plan
        for name in names
        for seed in seeds
    ]
    jobs.sort(key=lambda j: -j[3])  # longest first packs the workers best
    print("compiling the numba searches ...", flush=True)
    rts_numba.warm_up()
    assert rts_numba.self_check()
    sa_numba.warm_up()
    load_before = os.getloadavg()
    load_during = []
    started = time.time()
    outcome = {}
    context = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(args.jobs, mp_context=context) as pool:
        for job, out in pool.map(run_job, jobs):
            outcome[job[1:]] = out
            load_during.append(os.getloadavg()[0])
            print(
                f"{job[1]:>8} {job[2]:>9} {job[3]:>4} s seed {job[4]}: "
                f"{'-' if out is None else out[0]:}",
                flush=True,
            )
    load_after = os.getloadavg()
    results = []
    names = list(dict.fromkeys(name for _, _, ns in plan for name in ns))
    for name in names:
        a, b, published = load(args.data, name)
        for seconds in sorted({t for _, t, ns in plan if name in ns}):
            cell = {"instance": name, "n": a.shape[0], "published": published, "seconds": seconds}
            for method in dict.fromkeys(m for m, t, ns in plan if t == seconds and name in ns):
                outs = [outcome[(name, method, seconds, seed)] for seed in seeds]
                values = [o[0] for o in outs if o is not None]
                speeds = [o[1] for o in outs if o is not None and o[1] is not None]
                cell[method] = {
                    "values": values,
                    "median_gap": (
                        statistics.median(gap(v, published) for v in values) if values else None
                    ),
                    "median_its": statistics.median(speeds) if speeds else None,
                }
            results.append(cell)
    methods = list(dict.fromkeys(m for m, _, _ in plan))

    command = os.environ.get("VORNIK_QAP_RUNNER") or "python3 bench/qap/qap_bench.py " + shlex.join(
        sys.argv[1:]
    )
    print()
    print(
        table(
            results,
            methods,
            seeds,
            (load_before, load_during, load_after),
            command,
            time.time() - started,
            args.jobs,
        )
    )
    out = (
        args.out or REPO / "bench" / "results" / f"qap-{datetime.datetime.now():%Y%m%d-%H%M%S}.json"
    )
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(
        json.dumps(
            {
                "results": results,
                "seeds": seeds,
                "jobs": args.jobs,
                "load": [load_before, load_during, load_after],
                "command": command,
            },
            indent=1,
        )
    )
    print(f"\nwrote {out}")


def fmt_gap(m):
    return "-" if m is None or m["median_gap"] is None else f"{m['median_gap']:.2f}"


def fmt_its(m):
    return "-" if m is None or m["median_its"] is None else f"{m['median_its']:,.0f}"


def table(results, methods, seeds, load, command, wall, jobs):
    before, during, after = load
    lo, hi = (min(during), max(during)) if during else (before[0], after[0])
    speed_methods = [m for m in ("vornik", "plain", "numba") if m in methods]
    lines = [
        f"QAPLIB, median gap to the published value over seeds {seeds}, in % (0.00 = reached)",
        f"date {datetime.datetime.now():%Y-%m-%d %H:%M}, {platform.machine()}, {os.cpu_count()} cores, "
        f"{jobs} runs at once, load average {before[0]:.1f} before, {lo:.1f} to {hi:.1f} during, "
        f"{after[0]:.1f} after, {wall / 60:.0f} min",
        f"command: {command}",
        "",
        "| instance | n | budget | "
        + " | ".join(f"{m} gap %" for m in methods)
        + "".join(f" | {m} it/s" for m in speed_methods)
        + " |",
        "|---|---|---|" + "---|" * (len(methods) + len(speed_methods)),
    ]
    for cell in results:
        lines.append(
            f"| {cell['instance']} | {cell['n']} | {cell['seconds']} s | "
            + " | ".join(fmt_gap(cell.get(m)) for m in methods)
            + "".join(f" | {fmt_its(cell.get(m))}" for m in speed_methods)
            + " |"
        )
    return "\n".join(lines)


if __name__ == "__main__":
    main()
