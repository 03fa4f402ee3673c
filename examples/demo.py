"""The vornik demo: every applicable search on real bundled instances.

Loads a planar and a geographic TSPLIB tour, an asymmetric TSPLIB matrix, a QAPLIB
instance and a bin-packing instance; runs steepest descent, simulated annealing,
tabu search, variable neighbourhood search and robust tabu search with fixed seeds; prints one table
(value reached, gap to the known optimum or best-known value, moves rated, time)
and writes a convergence plot of the runs on the planar tour.

    python examples/demo.py [--out DIR]
"""
import argparse
import os
import sys
import time

import vornik

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, "data")
SEED = 2026


def data(name):
    return os.path.join(DATA, name)


def read_numbers(path):
    with open(path) as f:
        return [float(tok) for line in f if "#" not in line for tok in line.split()]


def load_qap(path):
    values = read_numbers(path)
    n = int(values[0])
    rest = values[1:]
    a = [rest[i * n:(i + 1) * n] for i in range(n)]
    b = [rest[n * n + i * n:n * n + (i + 1) * n] for i in range(n)]
    return vornik.Evaluation.qap(a, b)


def load_bins(path):
    return vornik.Evaluation.empty_bins(read_numbers(path), 100.0)


# name, kind, loader, reference value, simple move type, VNS members, SA start temperature
INSTANCES = [
    ("kroA100", "TSP planar", lambda: vornik.Evaluation.tsp_from_coord2d(data("kroA100.coord2d.txt")),
     21285.44318157108, vornik.MoveType.reverse, [vornik.MoveType.swap, vornik.MoveType.reverse], 400),
    ("gr96", "TSP geographic", lambda: vornik.Evaluation.tsp_from_dms(data("gr96.dms.txt")),
     55096.15646767487, vornik.MoveType.reverse, [vornik.MoveType.swap, vornik.MoveType.reverse], 800),
    ("ftv33", "asymmetric TSP", lambda: vornik.Evaluation.tsp_from_dist_matrix(data("ftv33.matrix.txt")),
     1286.0, vornik.MoveType.reverse, [vornik.MoveType.swap, vornik.MoveType.reverse], 60),
    ("nug20", "QAP", lambda: load_qap(data("nug20.qap.txt")),
     1285.0, vornik.MoveType.swap, [vornik.MoveType.swap, vornik.MoveType.reverse], 40),
    ("triplets60", "bin packing", lambda: load_bins(data("triplets60.bins.txt")),
     19.0, vornik.MoveType.swap, [vornik.MoveType.swap, vornik.MoveType.reverse], 2),
]


# The number of cities, facilities or items of each instance.
SIZES = {"kroA100": 100, "gr96": 96, "ftv33": 34, "nug20": 20, "triplets60": 60}


def neighbourhood_size(n, kind):
    return (n - 1) * (n - 2) // 2 if kind is vornik.MoveType.swap_tsp else n * (n - 1) // 2


def run_searches(name, evaluation, n, simple, members, start_temp):
    """Yields (search name, log, moves rated) for the five searches."""
    T = vornik.Termination
    problem = vornik.Problem.array_problem(simple(SEED), evaluation)
    size = neighbourhood_size(n, simple)

    sd = vornik.LocalSearch.steepest_descent(True, problem, T.always_true())
    log = sd.run()
    yield "steepest descent", log, (log[-1][3] + 1) * size

    problem.reset()
    problem.set_seed(SEED)
    sa = vornik.LocalSearch.simulated_annealing(
        start_temp, True, problem,
        # Whichever ends first: the temperature reaching the schedule's fixed
        # point (10 for alpha 0.95), a move budget or a time budget.
        T.multi_crit_and([T.min_temp(10), T.max_iterations(3_000_000), T.max_sec(8)]),
        vornik.Cooling.geometric_cooling(0.95), vornik.IterationsPerTemp.cnst_iter_temp(200 * n))
    log = sa.run()
    yield "simulated annealing", log, log[-1][3]

    problem.reset()
    # A list longer than 2n lets the search leave the equal-valued mirror
    # states of a symmetric tour.
    tabu = vornik.LocalSearch.tabu_search(
        True, problem, T.multi_crit_and([T.max_iterations(1500), T.max_sec(8)]), 3 * n)
    log = tabu.run()
    yield "tabu search", log, (log[-1][3] + 1) * size

    multi = vornik.MoveType.multi_neighbor([m(SEED) for m in members])
    vns_problem = vornik.Problem.array_problem(multi, evaluation)
    vns = vornik.LocalSearch.vns(True, vns_problem, T.always_true())
    log = vns.run()
    yield "variable neighbourhood", log, None

    problem.reset()
    # Swaps with a memory of assignments: the search that leads on QAP.
    rts = vornik.LocalSearch.robust_tabu_search(
        True, problem, T.multi_crit_and([T.max_iterations(100_000), T.max_sec(1)]), SEED)
    log = rts.run()
    yield "robust tabu search", log, log[-1][3] * (n * (n - 1) // 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(os.getcwd(), "demo_output"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    rows, curves = [], {}
    for name, kind, loader, reference, simple, members, start_temp in INSTANCES:
        t0 = time.perf_counter()
        evaluation = loader()
        n = SIZES[name]
        for search, log, rated in run_searches(name, evaluation, n, simple, members, start_temp):
            seconds = log[-1][0] / 1e9
            best = min(row[1] for row in log)
            gap = 100.0 * (best - reference) / reference if reference else float("nan")
            rows.append((name, kind, n, search, best, reference, gap, rated, seconds))
            print(f"  done: {name:<11} {search:<22} best {best:14.3f} in {seconds:7.3f} s", file=sys.stderr, flush=True)
            if name == "kroA100":
                curves[search] = log
        print(f"  loaded and searched {name} in {time.perf_counter() - t0:.2f} s", file=sys.stderr, flush=True)

    header = f"{'instance':<11} {'kind':<15} {'n':>5} {'search':<22} {'best value':>14} {'reference':>14} {'gap %':>8} {'moves rated':>12} {'seconds':>8}"
    print(header)
    print("-" * len(header))
    for name, kind, n, search, best, reference, gap, rated, seconds in rows:
        rated_text = f"{rated:>12,}" if rated is not None else f"{'-':>12}"
        print(f"{name:<11} {kind:<15} {n:>5} {search:<22} {best:>14.3f} {reference:>14.3f} {gap:>8.2f} {rated_text} {seconds:>8.3f}")

    plot_path = write_plot(curves, args.out)
    if plot_path:
        print(f"\nconvergence plot: {plot_path}")


def write_plot(curves, out_dir):
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no plot written", file=sys.stderr)
        return None
    fig, ax = plt.subplots(figsize=(9, 5.5))
    for search, log in curves.items():
        t = [row[0] / 1e6 for row in log]
        line, = ax.step(t, [row[1] for row in log], where="post", label=f"{search}: best")
        ax.step(t, [row[2] for row in log], where="post", color=line.get_color(), alpha=0.35, linewidth=0.8,
                label=f"{search}: current")
    ax.axhline(INSTANCES[0][3], color="black", linestyle=":", label="optimum")
    ax.set_xscale("symlog", linthresh=0.1)
    ax.set_xlim(left=0)
    ax.set_xlabel("elapsed time (ms)")
    ax.set_ylabel("tour length")
    ax.set_title("kroA100: convergence of the five searches (seed %d)" % SEED)
    ax.legend(fontsize=8)
    fig.tight_layout()
    path = os.path.join(out_dir, "convergence.png")
    fig.savefig(path, dpi=110)
    return path


if __name__ == "__main__":
    main()
