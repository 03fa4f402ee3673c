"""Compare searches with vornik.benchmark(): several searches, several seeds.

Runs steepest descent, tabu search and two annealing schedules on the 100-city
tour kroA100, and variable neighbourhood search on the same cities with a
swap-then-reverse neighbourhood list, once per seed. Prints a table of the
values reached and draws the best value of every run against time. Each
benchmark() call also writes the line "hii" to standard output.

    python examples/compare_searches.py [PLOT.png]

Without an argument the plot goes to a new temporary directory. It needs
matplotlib; without it the table is still printed.
"""

import math
import os
import sys
import tempfile
from statistics import mean
from typing import Dict, List, Optional, Tuple

import vornik

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, "data", "kroA100.coord2d.txt")
OPTIMUM = 21285.44318157108
SEEDS = [1, 2, 3, 4]

Row = Tuple[int, float, float, int]
Logs = Dict[str, List[List[Row]]]  # search name -> one log per seed


def build_searches(problem: vornik.Problem) -> Dict[str, vornik.LocalSearch]:
    T = vornik.Termination
    LS = vornik.LocalSearch

    def annealing(start_temp: int, alpha: float) -> vornik.LocalSearch:
        return LS.simulated_annealing(
            start_temp,
            True,
            problem,
            T.multi_crit_and([T.max_iterations(250_000), T.max_sec(3)]),
            vornik.Cooling.geometric_cooling(alpha),
            vornik.IterationsPerTemp.cnst_iter_temp(5000),
        )

    return {
        "steepest descent": LS.steepest_descent(True, problem, T.always_true()),
        # A tabu list longer than 2n = 200: the mirror images and rotations of
        # a tour have the same length and are all one reversal apart.
        "tabu search": LS.tabu_search(
            True, problem, T.multi_crit_and([T.max_iterations(1000), T.max_sec(3)]), 250
        ),
        "annealing 300, 0.95": annealing(300, 0.95),
        "annealing 1000, 0.9": annealing(1000, 0.9),
    }


def run_all(evaluation: vornik.Evaluation) -> Logs:
    # Every search shares one problem; benchmark() reseeds and resets it
    # before each run, so every run starts from the identity tour.
    problem = vornik.Problem.array_problem(vornik.MoveType.reverse(), evaluation)
    searches = build_searches(problem)
    sys.stdout.flush()  # benchmark() writes a line straight to the process's standard output
    results = vornik.benchmark(list(searches.values()), [problem], seeds=SEEDS)
    logs: Logs = {name: per_problem[0] for name, per_problem in zip(searches, results)}

    # Variable neighbourhood search needs a multi-neighbour problem, which the
    # other three searches refuse, so it gets a benchmark call of its own. It
    # carries its current neighbourhood from one run to the next, so a fresh
    # search is built for every seed to start each run in the first one.
    multi = vornik.MoveType.multi_neighbor([vornik.MoveType.swap(), vornik.MoveType.reverse()])
    vns_problem = vornik.Problem.array_problem(multi, evaluation)
    logs["variable neighbourhood"] = []
    for seed in SEEDS:
        vns = vornik.LocalSearch.vns(True, vns_problem, vornik.Termination.always_true())
        sys.stdout.flush()
        logs["variable neighbourhood"] += vornik.benchmark([vns], [vns_problem], seeds=[seed])[0][0]
    return logs


def print_table(logs: Logs) -> None:
    print(f"\n{'search':<24}{'best':>10}{'mean':>10}{'worst':>10}{'gap %':>8}{'ms per run':>12}")
    for name, runs in logs.items():
        finals = [min(row[1] for row in log) for log in runs]
        ms = mean(log[-1][0] for log in runs) / 1e6
        gap = 100.0 * (min(finals) - OPTIMUM) / OPTIMUM
        print(
            f"{name:<24}{min(finals):10.1f}{mean(finals):10.1f}{max(finals):10.1f}{gap:8.2f}{ms:12.1f}"
        )
    print("Only annealing draws random moves, so only its rows differ between seeds.")


def plot(logs: Logs, path: str) -> Optional[str]:
    try:
        import matplotlib

        matplotlib.use("Agg")  # no display needed
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no plot written")
        return None
    from matplotlib.ticker import FuncFormatter

    fig, ax = plt.subplots(figsize=(9, 5.5))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for k, (name, runs) in enumerate(logs.items()):
        # A deterministic search repeats its run for every seed: draw each distinct
        # run once, and say how many seeds gave it.
        distinct: Dict[tuple, int] = {}
        for log in runs:
            key = tuple(row[1] for row in log)
            distinct[key] = distinct.get(key, 0) + 1
        drawn = set()
        for log in runs:
            key = tuple(row[1] for row in log)
            if key in drawn:
                continue
            drawn.add(key)
            ms = [row[0] / 1e6 for row in log]
            best = [row[1] for row in log]
            if len(distinct) == 1:
                label = f"{name} (the same run for all {len(runs)} seeds)"
            else:
                label = (
                    f"{name} ({len(distinct)} seeds, one line each)" if len(drawn) == 1 else None
                )
            ax.step(
                ms,
                best,
                where="post",
                color=colours[k % len(colours)],
                alpha=0.8,
                linewidth=1.6 if len(distinct) == 1 else 1.0,
                label=label,
            )
    ax.axhline(OPTIMUM, color="black", linestyle=":", linewidth=1.0, label="optimum")
    ax.set_xscale("symlog", linthresh=1.0)
    ax.set_xlim(left=0.0)
    ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _pos: f"{v:g}"))
    ax.set_yscale("log")

    def length(value: float, _pos: object) -> str:
        # Tour lengths as numbers, on the major and the 2, 3 and 5 minor ticks.
        mantissa = value / 10 ** math.floor(math.log10(value))
        return f"{value:,.0f}" if round(mantissa, 6) in (1.0, 2.0, 3.0, 5.0) else ""

    ax.yaxis.set_major_formatter(FuncFormatter(length))
    ax.yaxis.set_minor_formatter(FuncFormatter(length))
    ax.set_xlabel("elapsed time (ms)")
    ax.set_ylabel("best tour length so far")
    ax.set_title(f"kroA100: {len(SEEDS)} seeds per search")
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return path


def main() -> None:
    if len(sys.argv) > 2:
        sys.exit("usage: compare_searches.py [PLOT.png]")
    out = (
        sys.argv[1]
        if len(sys.argv) == 2
        else os.path.join(tempfile.mkdtemp(prefix="vornik-"), "compare_searches.png")
    )
    logs = run_all(vornik.Evaluation.tsp_from_coord2d(DATA))
    print_table(logs)
    written = plot(logs, out)
    if written:
        print(f"plot: {written}")


if __name__ == "__main__":
    main()
