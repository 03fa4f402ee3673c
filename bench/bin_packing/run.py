"""Falkenauer's six classes: first-fit decreasing, OR-Tools CP-SAT and vornik.

    python bench/bin_packing/run.py --solver vornik --out vornik.json
    python bench/bin_packing/run.py --solver cpsat --workers 1 --out cpsat1.json
    python bench/bin_packing/report.py vornik.json cpsat1.json > results.md

Each solver gets every instance at each budget (seconds, 1 and 10 by
default), one process, one thread (CP-SAT: --workers). vornik: the iterated
local search on Evaluation.bin_packing from the identity order (so it starts
from first-fit decreasing), seed 1, Termination.time_limit(budget). CP-SAT:
the standard assignment model (x[i][b] item i in bin b, y[b] bin b used,
each item in exactly one bin, sum of w[i] x[i][b] <= capacity * y[b],
y[b] >= y[b+1], minimise the sum of y) over as many bins as first-fit
decreasing uses, max_time_in_seconds = budget. ortools is installed for the
benchmark only (pip install ortools); it is no dependency of vornik.
"""

import argparse
import json
import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import instances as I  # noqa: E402


def solve_vornik(w, cap, seconds):
    import vornik

    e = vornik.Evaluation.bin_packing(w, cap)
    p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), e)
    search = vornik.LocalSearch.iterated_local_search(
        True, p, vornik.Termination.time_limit(seconds), seed=1
    )
    search.run(log=False)
    bins = len(e.packing(p.state()))
    assert bins == math.ceil(p.eval())
    return bins


def solve_cpsat(w, cap, seconds, workers):
    from ortools.sat.python import cp_model

    n, ub = len(w), I.first_fit_decreasing(w, cap)
    m = cp_model.CpModel()
    x = [[m.NewBoolVar(f"x{i}_{b}") for b in range(ub)] for i in range(n)]
    y = [m.NewBoolVar(f"y{b}") for b in range(ub)]
    for i in range(n):
        m.AddExactlyOne(x[i])
    for b in range(ub):
        m.Add(sum(w[i] * x[i][b] for i in range(n)) <= cap * y[b])
    for b in range(ub - 1):
        m.Add(y[b] >= y[b + 1])
    m.Minimize(sum(y))
    solver = cp_model.CpSolver()
    solver.parameters.max_time_in_seconds = float(seconds)
    solver.parameters.num_workers = workers
    status = solver.Solve(m)
    if status in (cp_model.OPTIMAL, cp_model.FEASIBLE):
        return int(round(solver.ObjectiveValue()))
    return ub


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--solver", choices=["vornik", "cpsat", "ffd"], required=True)
    ap.add_argument("--budgets", type=float, nargs="+", default=[1.0, 10.0])
    ap.add_argument("--workers", type=int, default=1)
    ap.add_argument("--classes", nargs="+", default=list(I.SEED_BASE))
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rows = []
    load_start = os.getloadavg()
    data = I.instances()
    for budget in args.budgets if args.solver != "ffd" else [0.0]:
        for name in args.classes:
            for seed, w, cap, ref in data[name]:
                t = time.perf_counter()
                if args.solver == "vornik":
                    bins = solve_vornik(w, cap, budget)
                elif args.solver == "cpsat":
                    bins = solve_cpsat(w, cap, budget, args.workers)
                else:
                    bins = I.first_fit_decreasing(w, cap)
                wall = time.perf_counter() - t
                rows.append(
                    dict(
                        solver=args.solver,
                        workers=args.workers if args.solver == "cpsat" else 1,
                        budget=budget,
                        cls=name,
                        seed=seed,
                        reference=ref,
                        bins=bins,
                        excess=bins - ref,
                        wall=wall,
                    )
                )
                print(name, seed, budget, bins - ref, f"{wall:.2f}s", flush=True)
    out = dict(rows=rows, load_start=load_start, load_end=os.getloadavg(), cpus=os.cpu_count())
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(out, f, indent=1)


if __name__ == "__main__":
    main()
