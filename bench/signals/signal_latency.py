"""How long a run goes on after a SIGINT: every search and benchmark on pr1002.

Each trial starts a run limited to 30 s, sends SIGINT to this process from a
timer thread 0.2 to 0.4 s in, and times the interval from the kill to the
KeyboardInterrupt reaching the caller. The run checks for signals every 10 ms
of its time, between iterations, so the latency is at most about 10 ms plus
one iteration (a steepest-descent or tabu scan of pr1002 is a few ms).

    python bench/signals/signal_latency.py [TRIALS]

Prints the median and the largest latency per search with the load average
before and after; on a loaded machine the largest figures say how long the
process waited for a core, not what the code does.
"""

import os
import platform
import random
import signal
import statistics
import sys
import threading
import time

import vornik
from vornik import (
    Cooling,
    Evaluation,
    IterationsPerTemp,
    LocalSearch,
    MoveType,
    Problem,
    Termination,
)

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, os.pardir, "data", "pr1002.coord2d.txt")
LIMIT = Termination.max_sec(30)


def searches(evaluation):
    def plain(seed=1):
        return Problem.array_problem(MoveType.reverse(seed=seed), evaluation)

    def multi():
        return Problem.array_problem(
            MoveType.multi_neighbor([MoveType.swap(1), MoveType.reverse(1)]), evaluation
        )

    def benchmark():
        p = plain()
        return lambda: vornik.benchmark(
            [LocalSearch.tabu_search(True, p, LIMIT, 3000)], [p, multi()], seeds=[0]
        )

    def run(make):
        return lambda: make().run  # built before the timer starts

    return {
        "steepest_descent": run(lambda: LocalSearch.steepest_descent(True, plain(), LIMIT)),
        "tabu_search": run(lambda: LocalSearch.tabu_search(True, plain(), LIMIT, 3000)),
        "vns": run(lambda: LocalSearch.vns(True, multi(), LIMIT)),
        "robust_tabu_search": run(
            lambda: LocalSearch.robust_tabu_search(True, plain(), LIMIT, seed=1)
        ),
        "iterated_local_search": run(
            lambda: LocalSearch.iterated_local_search(True, plain(), LIMIT, seed=1)
        ),
        "simulated_annealing": run(
            lambda: LocalSearch.simulated_annealing(
                1000,
                True,
                plain(),
                LIMIT,
                Cooling.geometric_cooling(0.999),
                IterationsPerTemp.cnst_iter_temp(1000),
            )
        ),
        "benchmark": benchmark,
    }


def latency(call, delay):
    sent = []

    def fire():
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(delay, fire)
    timer.start()
    try:
        call()
    except KeyboardInterrupt:
        return time.perf_counter() - sent[0]
    finally:
        timer.cancel()
    raise RuntimeError("the run ended before the signal")


def main():
    trials = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    rnd = random.Random(1)
    evaluation = Evaluation.tsp_from_coord2d(DATA)
    print(
        f"{platform.python_implementation()} {platform.python_version()}, {trials} trials per search"
    )
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    print(f"{'search':<22}{'median ms':>10}{'max ms':>9}")
    worst = 0.0
    for name, make in searches(evaluation).items():
        ms = []
        for _ in range(trials):
            call = make()
            ms.append(1000 * latency(call, rnd.uniform(0.2, 0.4)))
        worst = max(worst, max(ms))
        print(f"{name:<22}{statistics.median(ms):>10.1f}{max(ms):>9.1f}")
    print("load average after:  %.2f %.2f %.2f" % os.getloadavg())
    print(f"largest latency: {worst:.1f} ms")


if __name__ == "__main__":
    main()
