"""Watch a long run: a tqdm progress bar and a live matplotlib plot.

Runs simulated annealing on the 1002-city tour pr1002 for a few seconds with
run(log=False, progress=...): the run returns only its final row, so memory
stays flat however long it runs, while the callback hears the latest row
(elapsed_ns, best, current, iteration) about every half second and once at
the end. Then it runs the same search again, drawing the best and current
values live. Ctrl-C stops either run at once; the problem keeps the state
reached.

    python examples/watch_progress.py [SECONDS [PLOT.png]]

It needs tqdm for the bar and matplotlib for the plot; without one of them
that part is skipped. The plot is saved to PLOT.png if given (otherwise it is
drawn in a temporary folder that is removed at the end); in an interactive
session it is drawn as the run goes. SECONDS may be a fraction (default 3).
"""

import os
import sys
import tempfile
from typing import List, Tuple

import vornik

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, "data", "pr1002.coord2d.txt")

Row = Tuple[int, float, float, int]


def annealing(problem: vornik.Problem, seconds: float) -> vornik.LocalSearch:
    return vornik.LocalSearch.simulated_annealing(
        100,
        True,
        problem,
        vornik.Termination.time_limit(seconds),
        vornik.Cooling.geometric_cooling(0.99),
        vornik.IterationsPerTemp.cnst_iter_temp(2000),
    )


def with_progress_bar(search: vornik.LocalSearch, seconds: float) -> Row:
    from tqdm import tqdm

    with tqdm(total=seconds, bar_format="{l_bar}{bar}| {n:.1f}/{total:.1f} s{postfix}") as bar:

        def progress(row: Row) -> None:
            elapsed_ns, best, current, iteration = row
            bar.n = min(elapsed_ns / 1e9, seconds)
            # whole tour lengths, moves with thousands separators; also redraws
            bar.set_postfix_str(f"best={best:,.0f}, moves={iteration:,}")

        return search.run(log=False, progress=progress)[0]


def with_live_plot(search: vornik.LocalSearch, path: str) -> Row:
    import matplotlib

    if not hasattr(sys, "ps1"):  # not interactive: draw off screen
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 4.5))
    ax.set_xlabel("seconds")
    ax.set_ylabel("tour length")
    times: List[float] = []
    bests: List[float] = []
    currents: List[float] = []
    (best_line,) = ax.plot(times, bests, label="best")
    (current_line,) = ax.plot(times, currents, label="current", alpha=0.5)
    ax.legend()

    def progress(row: Row) -> None:
        times.append(row[0] / 1e9)
        bests.append(row[1])
        currents.append(row[2])
        best_line.set_data(times, bests)
        current_line.set_data(times, currents)
        ax.relim()
        ax.autoscale_view()
        fig.canvas.draw_idle()
        plt.pause(0.001)  # lets an interactive window redraw

    final = search.run(log=False, progress=progress)[0]
    ax.set_title("simulated annealing on pr1002")
    fig.tight_layout()  # keeps the axis labels inside the picture
    fig.savefig(path)
    plt.close(fig)
    return final


def main() -> None:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 3.0
    with tempfile.TemporaryDirectory(prefix="vornik-") as folder:
        watch(seconds, sys.argv[2] if len(sys.argv) > 2 else os.path.join(folder, "progress.png"))


def watch(seconds: float, path: str) -> None:
    evaluation = vornik.Evaluation.tsp_from_coord2d(DATA)
    problem = vornik.Problem.array_problem(vornik.MoveType.reverse(seed=1), evaluation)
    start = problem.eval()
    search = annealing(problem, seconds)
    try:
        final = with_progress_bar(search, seconds)
        print(f"with a progress bar: {start:,.0f} -> {final[1]:,.0f} in {final[3]:,} moves")
    except ImportError:
        print("tqdm is not installed: no progress bar")
    try:
        problem.reset()
        final = with_live_plot(search, path)
        kept = f"plot saved to {path}" if len(sys.argv) > 2 else "pass PLOT.png to keep the plot"
        print(f"with a live plot:    {start:,.0f} -> {final[1]:,.0f}; {kept}")
    except ImportError:
        print("matplotlib is not installed: no plot")


if __name__ == "__main__":
    main()
