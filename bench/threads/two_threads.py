"""Throughput of steepest descent on pr1002 from one thread and from two.

Each worker owns its problem and search and repeats: reset to the identity
tour, descend to the 2-opt local optimum. Throughput is neighbourhood scans
(iterations) per second of wall time, summed over the workers. A run lets go
of the interpreter lock while it computes, so two workers should reach about
twice the throughput of one on a machine with two free cores.

    python bench/threads/two_threads.py [SECONDS] [ROUNDS]

Rounds alternate one and two workers; the medians and their ratio are printed
with the load average before and after (the machine is shared: a ratio below
2 on a loaded machine says how many cores were free, not what the code does).
"""

import os
import platform
import statistics
import sys
import threading
import time

import vornik

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, os.pardir, "data", "pr1002.coord2d.txt")


def worker(evaluation, seconds, out, k):
    problem = vornik.Problem.array_problem(vornik.MoveType.reverse(seed=k), evaluation)
    search = vornik.LocalSearch.steepest_descent(True, problem, vornik.Termination.always_true())
    scans = 0
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        problem.reset()
        scans += search.run()[-1][3] + 1  # the last scan finds no improvement
    out[k] = scans


def throughput(evaluation, workers, seconds):
    out = {}
    threads = [
        threading.Thread(target=worker, args=(evaluation, seconds, out, k)) for k in range(workers)
    ]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(out.values()) / (time.perf_counter() - start)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    evaluation = vornik.Evaluation.tsp_from_coord2d(DATA)
    print(f"command: {' '.join([sys.executable] + sys.argv)}")
    print(
        f"interpreter: {platform.python_implementation()} {platform.python_version()}, cpus {os.cpu_count()}"
    )
    print(f"load average before: {os.getloadavg()[0]:.2f}")
    one, two = [], []
    for _ in range(rounds):
        one.append(throughput(evaluation, 1, seconds))
        two.append(throughput(evaluation, 2, seconds))
        print(
            f"  one thread {one[-1]:8.1f} scans/s   two threads {two[-1]:8.1f} scans/s   ratio {two[-1] / one[-1]:.2f}"
        )
    m1, m2 = statistics.median(one), statistics.median(two)
    print(f"median: one {m1:.1f} scans/s, two {m2:.1f} scans/s, ratio {m2 / m1:.2f}")
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
