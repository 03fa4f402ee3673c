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
    # QAPLIB's objective, every ordered pair: the published optimum applies as it is.
    return vornik.Evaluation.qap_full(a, b)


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
     2570.0, vornik.MoveType.swap, [vornik.MoveType.swap, vornik.MoveType.reverse], 40),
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
    yield "steepest descent", log, (log[-1][3] + 1) * size, problem.best_state()

    problem.reset()
    problem.set_seed(SEED)
    sa = vornik.LocalSearch.simulated_annealing(
        start_temp, True, problem,
        # Whichever ends first: the temperature reaching the schedule's fixed
        # point (10 for alpha 0.95), a move budget or a time budget.
        T.multi_crit_and([T.min_temp(10), T.max_iterations(3_000_000), T.max_sec(8)]),
        vornik.Cooling.geometric_cooling(0.95), vornik.IterationsPerTemp.cnst_iter_temp(200 * n))
    log = sa.run()
    yield "simulated annealing", log, log[-1][3], problem.best_state()

    problem.reset()
    # A list longer than 2n lets the search leave the equal-valued mirror
    # states of a symmetric tour.
    tabu = vornik.LocalSearch.tabu_search(
        True, problem, T.multi_crit_and([T.max_iterations(1500), T.max_sec(8)]), 3 * n)
    log = tabu.run()
    yield "tabu search", log, (log[-1][3] + 1) * size, problem.best_state()

    multi = vornik.MoveType.multi_neighbor([m(SEED) for m in members])
    vns_problem = vornik.Problem.array_problem(multi, evaluation)
    vns = vornik.LocalSearch.vns(True, vns_problem, T.always_true())
    log = vns.run()
    yield "variable neighbourhood", log, None, vns_problem.best_state()

    problem.reset()
    # Swaps with a memory of assignments: the search that leads on QAP.
    rts = vornik.LocalSearch.robust_tabu_search(
        True, problem, T.multi_crit_and([T.max_iterations(100_000), T.max_sec(1)]), SEED)
    log = rts.run()
    yield "robust tabu search", log, log[-1][3] * (n * (n - 1) // 2), problem.best_state()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(os.getcwd(), "demo_output"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    rows, curves, tours = [], {}, {}
    for name, kind, loader, reference, simple, members, start_temp in INSTANCES:
        t0 = time.perf_counter()
        evaluation = loader()
        n = SIZES[name]
        for search, log, rated, tour in run_searches(name, evaluation, n, simple, members, start_temp):
            seconds = log[-1][0] / 1e9
            best = min(row[1] for row in log)
            gap = 100.0 * (best - reference) / reference if reference else float("nan")
            rows.append((name, kind, n, search, best, reference, gap, rated, seconds))
            print(f"  done: {name:<11} {search:<22} best {best:14.3f} in {seconds:7.3f} s", file=sys.stderr, flush=True)
            if name == "kroA100":
                curves[search] = log
                tours[search] = (best, tour)
        print(f"  loaded and searched {name} in {time.perf_counter() - t0:.2f} s", file=sys.stderr, flush=True)

    header = f"{'instance':<11} {'kind':<15} {'n':>5} {'search':<22} {'best value':>14} {'reference':>14} {'gap %':>8} {'moves rated':>12} {'seconds':>8}"
    print(header)
    print("-" * len(header))
    for name, kind, n, search, best, reference, gap, rated, seconds in rows:
        rated_text = f"{rated:>12,}" if rated is not None else f"{'-':>12}"
        print(f"{name:<11} {kind:<15} {n:>5} {search:<22} {best:>14.3f} {reference:>14.3f} {gap:>8.2f} {rated_text} {seconds:>8.3f}")

    best_search = min(tours, key=lambda k: tours[k][0])
    length, tour = tours[best_search]
    print(f"\nbest kroA100 tour ({best_search}, length {length:.3f}, cities numbered from 0):")
    print(" ".join(str(c) for c in tour))

    for path in write_plots(curves, tours[best_search], best_search, args.out):
        print(f"picture: {path}")


def kroA100_points():
    with open(data("kroA100.coord2d.txt")) as f:
        return [tuple(map(float, line.split())) for line in f if "#" not in line and line.strip()]


def write_plots(curves, best, best_search, out_dir):
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no pictures written", file=sys.stderr)
        return []
    paths = []
    optimum = INSTANCES[0][3]

    # The best tour on the plane.
    length, tour = best
    xy = kroA100_points()
    fig, ax = plt.subplots(figsize=(10, 5.6))
    loop = [xy[c] for c in tour] + [xy[tour[0]]]
    ax.plot([p[0] for p in loop], [p[1] for p in loop], "-", color="tab:blue", linewidth=1.2)
    ax.plot([p[0] for p in xy], [p[1] for p in xy], "o", color="tab:red", markersize=4)
    gap = max(100.0 * (length - optimum) / optimum, 0.0)  # rounding can put the optimum a hair below
    ax.set_title(f"kroA100: best tour found ({best_search})\nlength {length:.1f}, {gap:.2f} % above the optimum")
    ax.set_aspect("equal")
    fig.tight_layout()
    paths.append(os.path.join(out_dir, "kroA100_tour.png"))
    fig.savefig(paths[-1], dpi=110)
    plt.close(fig)

    # Convergence: the gap of the best value so far, both axes logarithmic so
    # that the fast early improvements and the slow late ones both show.
    floor = 1e-3  # a gap of 0 (the optimum itself) is drawn at this level
    fig, ax = plt.subplots(figsize=(9, 5.5))
    styles = ["-", "--", "-.", ":", (0, (5, 1, 1, 1))]
    end = max(log[-1][0] for log in curves.values()) / 1e6
    for k, (search, log) in enumerate(curves.items()):
        t = [max(row[0] / 1e6, 1e-3) for row in log]
        gaps = [max(100.0 * (row[1] - optimum) / optimum, floor) for row in log]
        line, = ax.step(t + [end], gaps + [gaps[-1]], where="post", linestyle=styles[k % len(styles)],
                        linewidth=2.0, label=f"{search}: {gaps[-1]:.2f} %")
        ax.plot(t[-1], gaps[-1], "o", markersize=6, color=line.get_color())  # where the run ended
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.axhline(floor, color="grey", linewidth=0.8)
    ax.text(1.2e-3, floor * 1.15, "optimum reached (a gap of 0 is drawn here)", fontsize=8, color="grey")
    ax.set_xlabel("elapsed time (ms, log scale)")
    ax.set_ylabel("gap of the best tour so far to the optimum (%, log scale)")
    ax.set_title("kroA100: convergence against the TSPLIB optimum (seed %d)" % SEED)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=9, title="search: final gap")
    fig.tight_layout()
    paths.append(os.path.join(out_dir, "convergence.png"))
    fig.savefig(paths[-1], dpi=110)
    plt.close(fig)
    return paths


if __name__ == "__main__":
    main()
