#!/usr/bin/env python3
"""Permutation flow shop on Taillard's instances: NEH beside vornik's iterated greedy
with the makespan as a compiled objective.

For each instance and time budget, runs LocalSearch.iterated_greedy (four jobs out per
iteration, Ruiz and Stützle's temperature 0.4 * sum(p) / (10 n m), a descent by
insertions) from the NEH sequence, on Evaluation.custom with the makespan and its
insertion delta as numba cfuncs (makespan_numba.py), and checks the result against the
makespan summed in plain Python. Prints, per group of ten instances, the average
relative percentage deviation (ARPD) from the files' upper bounds, how many runs reached
the bound, iterations per second, and the machine load. Runs go to `--jobs` worker
processes at once, each single-threaded.

    python bench/flow_shop/flow_shop_bench.py --budgets 1 10 --jobs 2
"""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import platform
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import taillard  # noqa: E402

GROUPS = {
    "ta001-010 (20x5)": [f"ta{k:03d}" for k in range(1, 11)],
    "ta031-040 (50x5)": [f"ta{k:03d}" for k in range(31, 41)],
    "ta051-060 (50x20)": [f"ta{k:03d}" for k in range(51, 61)],
}


def rpd(value, bound):
    return 100.0 * (value - bound) / bound


def moved(state, kind, i, j):
    """The state after a move, as the move types apply it (plain Python)."""
    a = list(state)
    if kind == 3:
        form, last = j >> 28, j & (2**28 - 1)
        length, back, rev = (
            (1, form == 1, False)
            if form < 2
            else (2 + (form - 2) // 4, bool((form - 2) & 2), bool((form - 2) & 1))
        )
        part = a[i : last + 1]
        seg, rest = (part[-length:], part[:-length]) if back else (part[:length], part[length:])
        seg = seg[::-1] if rev else seg
        a[i : last + 1] = seg + rest if back else rest + seg
    elif kind == 1:
        a[i : j + 1] = a[i : j + 1][::-1]
    else:
        a[i], a[j] = a[j], a[i]
    return a


def check_delta(inst, seed=1):
    """The compiled delta against plain Python on every move of a random state."""
    import ctypes
    import random

    import makespan_numba

    _, delta, buffer = makespan_numba.objective(inst.times)
    n = inst.jobs
    order = list(range(n))
    random.Random(seed).shuffle(order)
    state = (ctypes.c_uint32 * n)(*order)
    user = ctypes.c_void_p(buffer.ctypes.data)
    base = taillard.makespan(inst.times, order)
    moves = [(kind, i, j) for kind in (0, 1) for i in range(n) for j in range(i + 1, n)]
    for i in range(n - 1):
        for last in range(i + 1, n):
            forms = {2: 2, 3: 6}.get(last - i + 1, 10)
            moves += [(3, i, (form << 28) | last) for form in range(forms)]
    for kind, i, j in moves:
        got = delta.ctypes(state, n, kind, i, j, user)
        want = taillard.makespan(inst.times, moved(order, kind, i, j)) - base
        if got != want:
            raise AssertionError(f"{inst.name}: delta of {(kind, i, j)} is {got}, not {want}")
    return len(moves)


def run_one(name, budget, seed, use_delta):
    import makespan_numba
    import vornik

    inst = taillard.read_all()[name]
    order, neh_span = taillard.neh(inst.times)
    value, delta, buffer = makespan_numba.objective(inst.times)
    low = makespan_numba.low_level(delta, buffer) if use_delta else None
    evaluation = vornik.Evaluation.custom(inst.jobs, value, delta=low)
    problem = vornik.Problem.array_problem(vornik.MoveType.swap(seed), evaluation)
    problem.set_state(order)
    temperature = 0.4 * sum(map(sum, inst.times)) / (10 * inst.jobs * inst.machines)
    search = vornik.LocalSearch.iterated_greedy(
        True,
        problem,
        vornik.Termination.time_limit(budget),
        seed=seed,
        destruction=4,
        temperature=temperature,
    )
    start = time.perf_counter()
    final = search.run(log=False)[-1]
    elapsed = time.perf_counter() - start
    best = final[1]
    # An independent check: the state the problem ends on, summed in plain Python.
    checked = taillard.makespan(inst.times, list(problem.state()))
    if checked != best:
        raise AssertionError(f"{name}: the run reported {best}, its state measures {checked}")
    return {
        "name": name,
        "budget": budget,
        "seed": seed,
        "best": best,
        "neh": neh_span,
        "ub": inst.upper_bound,
        "iterations": final[3],
        "seconds": elapsed,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--budgets", type=float, nargs="+", default=[1.0, 10.0])
    parser.add_argument("--seeds", type=int, default=1, help="runs per instance and budget")
    parser.add_argument("--jobs", type=int, default=2, help="worker processes at once")
    parser.add_argument("--groups", nargs="+", default=None, help="e.g. ta051-060")
    parser.add_argument(
        "--no-delta", action="store_true", help="rate moves by the value alone (no delta cfunc)"
    )
    args = parser.parse_args()
    groups = {
        g: names
        for g, names in GROUPS.items()
        if args.groups is None or any(g.startswith(x) for x in args.groups)
    }
    print(f"python {platform.python_version()} on {os.cpu_count()} cores")
    checked = check_delta(taillard.read_all()["ta001"])
    print(f"the compiled delta agrees with plain Python on all {checked} moves of a ta001 state")
    print(f"load before: {os.getloadavg()}")
    tasks = [
        (name, budget, seed, not args.no_delta)
        for budget in sorted(args.budgets, reverse=True)
        for names in groups.values()
        for name in names
        for seed in range(1, args.seeds + 1)
    ]
    results = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        for r in pool.map(run_one, *zip(*tasks)):
            results.append(r)
            print(
                f"  {r['name']} {r['budget']:>4g}s seed {r['seed']}: {r['best']:.0f} "
                f"(ub {r['ub']}, neh {r['neh']}), {r['iterations'] / r['seconds']:.0f} it/s",
                flush=True,
            )
    print(f"load after: {os.getloadavg()}")
    print()
    header = "| group | NEH ARPD | " + " | ".join(
        f"IG {b:g} s ARPD | at or below ub | it/s" for b in args.budgets
    )
    print(header + " |")
    print("|---" * (2 + 3 * len(args.budgets)) + "|")
    for group, names in groups.items():
        mine = [r for r in results if r["name"] in names]
        neh = statistics.mean(
            rpd(r["neh"], r["ub"]) for r in mine if r["budget"] == args.budgets[0]
        )
        cells = [group, f"{neh:.2f} %"]
        for b in args.budgets:
            rows = [r for r in mine if r["budget"] == b]
            cells.append(f"{statistics.mean(rpd(r['best'], r['ub']) for r in rows):.2f} %")
            cells.append(f"{sum(r['best'] <= r['ub'] for r in rows)}/{len(rows)}")
            cells.append(f"{statistics.median(r['iterations'] / r['seconds'] for r in rows):.0f}")
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
