"""The vornik demo: every applicable search on real instances, read from the original files.

Reads kroA100 (planar, EUC_2D) and gr96 (geographic, GEO) from TSPLIB's .tsp files,
ftv33 (asymmetric) from its .atsp file and nug20 from QAPLIB's .dat file, plus a
generated bin-packing instance; runs the searches that fit each (iterated local search
on the tours, robust tabu search on the assignment, and steepest descent, simulated
annealing, tabu search and variable neighbourhood search on all) with fixed seeds;
prints one table (value reached, gap to the published optimum, moves rated, time) and
the best kroA100 tour found, and draws that tour and, for kroA100, nug20 and the bin
packing, the convergence of every search that fits the problem.

    python examples/demo.py [--out DIR]
"""

import argparse
import math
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


def load_bins(path):
    return vornik.Evaluation.empty_bins(read_numbers(path), 100.0)


E = vornik.Evaluation
M = vornik.MoveType
# The instances whose convergence is drawn: one of each problem.
PLOTTED = ["kroA100", "nug20", "triplets60"]
# One colour per search in every panel.
COLORS = {
    "iterated local search": "tab:blue",
    "robust tabu search": "tab:blue",
    "annealing at temperature 0": "tab:blue",
    "simulated annealing": "tab:orange",
    "tabu search": "tab:green",
    "steepest descent": "tab:red",
    "variable neighbourhood": "tab:purple",
}
# name, kind, loader, published optimum, simple move type, VNS members, SA start temperature.
# The TSPLIB and QAPLIB optima are the published ones: the readers compute distances and
# the QAP objective exactly as those libraries define them.
INSTANCES = [
    (
        "kroA100",
        "TSP planar",
        lambda: E.tsp_from_tsplib(data("kroA100.tsp")),
        21282,
        M.reverse,
        [M.swap, M.reverse],
        400,
    ),
    (
        "gr96",
        "TSP geographic",
        lambda: E.tsp_from_tsplib(data("gr96.tsp")),
        55209,
        M.reverse,
        [M.swap, M.reverse],
        800,
    ),
    (
        "ftv33",
        "asymmetric TSP",
        lambda: E.tsp_from_tsplib(data("ftv33.atsp")),
        1286,
        M.reverse,
        [M.swap, M.reverse],
        60,
    ),
    (
        "nug20",
        "QAP",
        lambda: E.qap_from_qaplib(data("nug20.dat")),
        2570,
        M.swap,
        [M.swap, M.reverse],
        40,
    ),
    # 20 triplets that each fill a bin of 100 exactly; empty_bins counts the bins
    # after the first, so the optimum of 20 bins is the value 19.
    (
        "triplets60",
        "bin packing",
        lambda: load_bins(data("triplets60.bins.txt")),
        19,
        M.swap,
        [M.swap, M.reverse],
        2,
    ),
]


def neighbourhood_size(n, kind):
    return (n - 1) * (n - 2) // 2 if kind is vornik.MoveType.swap_tsp else n * (n - 1) // 2


def run_searches(name, kind, evaluation, n, simple, members, start_temp):
    """Yields (search name, log, moves rated, best state) for every search that fits."""
    T = vornik.Termination
    problem = vornik.Problem.array_problem(simple(SEED), evaluation)
    size = neighbourhood_size(n, simple)

    if "TSP" in kind:
        # The search that leads on tours, from a greedy tour.
        problem.set_state(evaluation.greedy_tour())
        ils = vornik.LocalSearch.iterated_local_search(True, problem, T.time_limit(1.0), SEED)
        log = ils.run()
        yield "iterated local search", log, None, problem.best_state()
        problem.reset()

    sd = vornik.LocalSearch.steepest_descent(True, problem, T.always_true())
    log = sd.run()
    yield "steepest descent", log, (log[-1][3] + 1) * size, problem.best_state()

    problem.reset()
    problem.set_seed(SEED)
    sa = vornik.LocalSearch.simulated_annealing(
        start_temp,
        True,
        problem,
        # Whichever ends first: the temperature reaching the schedule's fixed
        # point (10 for alpha 0.95), a move budget or a time budget.
        T.multi_crit_and([T.min_temp(10), T.max_iterations(3_000_000), T.max_sec(8)]),
        vornik.Cooling.geometric_cooling(0.95),
        vornik.IterationsPerTemp.cnst_iter_temp(200 * n),
    )
    log = sa.run()
    yield "simulated annealing", log, log[-1][3], problem.best_state()

    problem.reset()
    # A list longer than 2n lets the search leave the equal-valued mirror
    # states of a symmetric tour.
    tabu = vornik.LocalSearch.tabu_search(
        True, problem, T.multi_crit_and([T.max_iterations(1500), T.max_sec(8)]), 3 * n
    )
    log = tabu.run()
    yield "tabu search", log, (log[-1][3] + 1) * size, problem.best_state()

    multi = vornik.MoveType.multi_neighbor([m(SEED) for m in members])
    vns_problem = vornik.Problem.array_problem(multi, evaluation)
    vns = vornik.LocalSearch.vns(True, vns_problem, T.always_true())
    log = vns.run()
    yield "variable neighbourhood", log, None, vns_problem.best_state()

    if kind == "bin packing":
        # The best setting measured on bin orders: annealing at temperature 0 takes only
        # moves that do not worsen, a walk across the plateaus of equal bin counts.
        problem.reset()
        problem.set_seed(SEED)
        walk = vornik.LocalSearch.simulated_annealing(
            0,
            True,
            problem,
            T.max_iterations(400_000),
            vornik.Cooling.geometric_cooling(0.95),
            vornik.IterationsPerTemp.cnst_iter_temp(5000),
        )
        log = walk.run()
        yield "annealing at temperature 0", log, log[-1][3], problem.best_state()
    if kind != "QAP":
        return
    problem.reset()
    # Swaps with a memory of assignments: the search that leads on QAP.
    rts = vornik.LocalSearch.robust_tabu_search(
        True, problem, T.multi_crit_and([T.max_iterations(100_000), T.max_sec(1)]), SEED
    )
    log = rts.run()
    yield "robust tabu search", log, log[-1][3] * (n * (n - 1) // 2), problem.best_state()


def number(value):
    """A value as the table shows it: whole numbers without decimals."""
    return f"{value:,.0f}" if value == int(value) else f"{value:,.3f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(os.getcwd(), "demo_output"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    rows, curves, tours = [], {}, {}
    for name, kind, loader, optimum, simple, members, start_temp in INSTANCES:
        t0 = time.perf_counter()
        evaluation = loader()
        n = len(vornik.Problem.array_problem(simple(), evaluation).state())
        for search, log, rated, tour in run_searches(
            name, kind, evaluation, n, simple, members, start_temp
        ):
            seconds = log[-1][0] / 1e9
            best = log[-1][1]  # the best value of the run; best_state() is a state with this value
            gap = 100.0 * (best - optimum) / optimum
            rows.append((name, kind, n, search, best, optimum, gap, rated, seconds))
            print(
                f"  done: {name:<11} {search:<22} best {number(best):>10} in {seconds:6.3f} s",
                file=sys.stderr,
                flush=True,
            )
            if name in PLOTTED:
                curves.setdefault(name, {})[search] = (log, optimum)
            if name == "kroA100":
                tours[search] = (best, tour)
        print(
            f"  read and searched {name} in {time.perf_counter() - t0:.2f} s",
            file=sys.stderr,
            flush=True,
        )

    header = (
        f"{'instance':<11} {'kind':<15} {'n':>4} {'search':<22} {'best value':>11} "
        f"{'optimum':>8} {'gap %':>7} {'moves rated':>12} {'seconds':>8}"
    )
    print(header)
    print("-" * len(header))
    for name, kind, n, search, best, optimum, gap, rated, seconds in rows:
        rated_text = f"{rated:>12,}" if rated is not None else f"{'-':>12}"
        print(
            f"{name:<11} {kind:<15} {n:>4} {search:<22} {number(best):>11} {number(optimum):>8} "
            f"{gap:>7.2f} {rated_text} {seconds:>8.3f}"
        )

    best_search = min(tours, key=lambda k: tours[k][0])
    length, tour = tours[best_search]
    # The tour read back is a start like any other: set it on a fresh problem and value it.
    check = vornik.Problem.array_problem(vornik.MoveType.reverse(), INSTANCES[0][2]())
    check.set_state(tour)
    assert check.eval() == length, (check.eval(), length)
    print(
        f"\nbest kroA100 tour ({best_search}, length {number(length)}, "
        f"{100.0 * (length - INSTANCES[0][3]) / INSTANCES[0][3]:.2f} % above the optimum;"
    )
    print("problem.best_state(): cities numbered from 0, so TSPLIB node k is city k - 1):")
    print(" ".join(str(c) for c in tour))

    for path in write_plots(curves, tours[best_search], best_search, args.out):
        print(f"picture: {path}")


def tsplib_points(path):
    """The NODE_COORD_SECTION of a TSPLIB file, in node order (for drawing only)."""
    points, inside = [], False
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            if fields[0] == "NODE_COORD_SECTION":
                inside = True
            elif inside and len(fields) == 3 and fields[0].isdigit():
                points.append((float(fields[1]), float(fields[2])))
            elif inside:
                break
    return points


def time_label(ms, _pos=None):
    """Tick labels of the time axis in the unit that reads best."""
    if ms >= 1000:
        return f"{ms / 1000:g} s"
    if ms >= 1:
        return f"{ms:g} ms"
    return f"{ms * 1000:g} µs"


def draw_convergence(ax, name, runs, plt):
    """The gap of the best value so far against time, both axes logarithmic so that the
    fast early improvements and the slow late ones both show; a gap of 0 is drawn on a
    line of its own below the smallest gap above 0, so that every run stays visible."""
    from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter

    gaps_of = {
        s: [100.0 * (row[1] - optimum) / optimum for row in log]
        for s, (log, optimum) in runs.items()
    }
    smallest = min((g for gaps in gaps_of.values() for g in gaps if g > 0), default=1.0)
    floor = 10 ** (int(f"{smallest:e}".split("e")[1]) - 1)  # a decade below it
    reached = any(gaps[-1] <= 0 for gaps in gaps_of.values())
    first = min(max(log[0][0], 1) for log, _ in runs.values()) / 1e6  # ms; a row may be at 0
    end = max(log[-1][0] for log, _ in runs.values()) / 1e6
    styles = ["-", "--", "-.", ":", (0, (5, 1, 1, 1, 1, 1))]
    # Wide lines first, narrower on top: where runs coincide (a descent and the first
    # steps of the tabu search), each stays visible around the next.
    order = sorted(runs, key=lambda s: -runs[s][0][-1][0])
    widths = [5.0, 4.0, 3.0, 2.2, 1.6]
    for k, search in enumerate(order):
        log, gaps = runs[search][0], gaps_of[search]
        t = [max(row[0] / 1e6, first) for row in log]
        y = [max(g, floor) for g in gaps]
        ended = f"{gaps[-1]:.2f} % after {time_label(float(f'{t[-1]:.3g}'))}"
        (line,) = ax.step(
            t,
            y,
            where="post",
            color=COLORS.get(search),
            linestyle=styles[k % len(styles)],
            linewidth=widths[k % len(widths)],
            alpha=0.85,
            solid_capstyle="butt",
            label=f"{search}: {ended}",
        )
        ax.plot(
            t[-1],
            y[-1],
            "o",
            markersize=8,
            color=line.get_color(),
            markeredgecolor="black",
            zorder=5,
        )
    if reached:
        ax.axhline(floor, color="grey", linewidth=0.8)
        ax.text(
            first * 1.1,
            floor * 1.12,
            "the optimum (a gap of 0 is drawn here)",
            fontsize=8,
            color="grey",
        )
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlim(first / 1.5, end * 1.5)
    top = max(max(g) for g in gaps_of.values())
    ax.set_ylim(floor / 1.5 if reached else smallest / 1.6, top * 1.6)
    ax.xaxis.set_major_locator(LogLocator(base=10))
    ax.xaxis.set_major_formatter(FuncFormatter(time_label))
    ax.xaxis.set_minor_formatter(NullFormatter())
    percent = FuncFormatter(lambda v, _pos: f"{v:g} %")
    ax.yaxis.set_major_formatter(percent)
    # A panel that spans less than two decades labels its 2, 3 and 5 minor ticks too.
    narrow = (top * 1.6) / (floor / 1.5 if reached else smallest / 1.6) < 100

    def minor(v, _pos):
        mantissa = round(v / 10 ** math.floor(math.log10(v)), 6)
        return f"{v:g} %" if narrow and mantissa in (2.0, 3.0, 5.0) else ""

    ax.yaxis.set_minor_formatter(FuncFormatter(minor))
    ax.set_xlabel("time since the start of the run (log scale)")
    ax.set_ylabel("gap of the best value so far to the optimum (log scale)")
    ax.set_title(name)
    ax.grid(True, which="major", alpha=0.4)
    ax.grid(True, which="minor", alpha=0.15)
    handles, labels = ax.get_legend_handles_labels()
    ranked = sorted(range(len(order)), key=lambda k: gaps_of[order[k]][-1])  # the best first
    ax.legend(
        [handles[k] for k in ranked],
        [labels[k] for k in ranked],
        fontsize=8,
        loc="upper center",
        bbox_to_anchor=(0.5, -0.13),
        title="search: final gap (● where the run stopped)",
        title_fontsize=8,
    )


def write_plots(curves, best, best_search, out_dir):
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter
    except ImportError:
        print("matplotlib is not installed: no pictures written", file=sys.stderr)
        return []
    paths = []
    optimum = INSTANCES[0][3]

    # The best tour on the plane.
    length, tour = best
    xy = tsplib_points(data("kroA100.tsp"))
    fig, ax = plt.subplots(figsize=(10, 6.2))
    loop = [xy[c] for c in tour] + [xy[tour[0]]]
    ax.plot(
        [p[0] for p in loop], [p[1] for p in loop], "-", color="tab:blue", linewidth=1.4, zorder=1
    )
    ax.scatter(
        [p[0] for p in xy], [p[1] for p in xy], s=18, color="tab:red", zorder=2, label="city"
    )
    ax.scatter(
        *xy[tour[0]], s=90, marker="*", color="black", zorder=3, label="first city of the state"
    )
    gap = 100.0 * (length - optimum) / optimum
    ax.set_title(
        f"kroA100: best tour found by {best_search}\n"
        f"length {length:,.0f}, {gap:.2f} % above the published optimum {optimum:,}"
    )
    ax.set_xlabel("x (TSPLIB coordinates)")
    ax.set_ylabel("y")
    ax.set_aspect("equal")
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.12), ncol=2, fontsize=9, frameon=False)
    fig.tight_layout()
    paths.append(os.path.join(out_dir, "kroA100_tour.png"))
    fig.savefig(paths[-1], dpi=110)
    plt.close(fig)

    # Convergence: one panel per problem, each with the searches that fit it.
    fig, axes = plt.subplots(1, len(curves), figsize=(6.2 * len(curves), 6.4))
    for ax, name in zip(axes, PLOTTED):
        draw_convergence(ax, name, curves[name], plt)
    fig.suptitle(f"Convergence to the published optima (seed {SEED})", fontsize=13)
    fig.tight_layout()
    paths.append(os.path.join(out_dir, "convergence.png"))
    fig.savefig(paths[-1], dpi=100)
    plt.close(fig)
    return paths


if __name__ == "__main__":
    main()
