"""Resident memory of problems that share one large evaluation.

    python bench/memory/memory.py [--n 4000] [--problems 5]

Builds a tsp evaluation over a random n x n distance table (n = 4000: a 128 MB table),
then one problem from it, then more until there are --problems, and prints the
process's resident memory after each step. Every copy of an evaluation shares its tables,
so each further problem should cost O(n) (its state), not another table.
"""

import argparse
import gc
import os
import random
import sys

import vornik

MB = 1024.0 * 1024.0


def resident_mb():
    # Current (not peak) resident set: the second field of statm, in pages.
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[1])
    return pages * os.sysconf("SC_PAGE_SIZE") / MB


def random_table(n, seed):
    """Euclidean distances between n random points, as a float64 array when numpy is
    there (the evaluation copies it in one pass), else as nested lists."""
    rng = random.Random(seed)
    xs = [rng.uniform(0, 10000) for _ in range(n)]
    ys = [rng.uniform(0, 10000) for _ in range(n)]
    try:
        import numpy as np
    except ImportError:
        return [
            [((xs[p] - xs[q]) ** 2 + (ys[p] - ys[q]) ** 2) ** 0.5 for q in range(n)]
            for p in range(n)
        ]
    x, y = np.array(xs), np.array(ys)
    return np.sqrt((x[:, None] - x[None, :]) ** 2 + (y[:, None] - y[None, :]) ** 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=4000)
    parser.add_argument("--problems", type=int, default=5)
    args = parser.parse_args()
    n = args.n

    print(f"command: {' '.join([os.path.basename(sys.executable)] + sys.argv)}")
    print(f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"tsp over a random {n} x {n} table ({n * n * 8 / MB:.0f} MB of doubles)\n")
    table = random_table(n, seed=1)
    evaluation = vornik.Evaluation.tsp(table)
    del table
    # PyPy frees the table (and its temporaries) only when its collector runs.
    gc.collect()
    gc.collect()
    base = resident_mb()
    print(f"{'step':<32} {'resident MB':>12} {'growth MB':>10}")
    print(f"{'the evaluation alone':<32} {base:12.1f} {'':>10}")
    problems = []
    previous = base
    for k in range(1, args.problems + 1):
        problems.append(vornik.Problem.array_problem(vornik.MoveType.swap(seed=k), evaluation))
        gc.collect()
        now = resident_mb()
        if k == 1 or k == args.problems:
            label = f"{k} problem{'s' if k > 1 else ''}"
            print(f"{label:<32} {now:12.1f} {now - previous:10.1f}")
            previous = now
    # Every problem reads the same tables: their values agree.
    values = {p.eval() for p in problems}
    assert len(values) == 1, values
    growth = resident_mb() - base
    per_problem = growth / args.problems
    print(
        f"\n{args.problems} problems added {growth:.1f} MB to the evaluation: "
        f"{per_problem:.2f} MB each ({per_problem * MB / n:.0f} bytes per city)"
    )


if __name__ == "__main__":
    main()
