"""How long a numpy matrix takes to become an evaluation, beside numpy's own copy
of the same array, measured in the same run.

    .venv-cpython/bin/python bench/python/numpy_load.py [--n 2000] [--repeats 15]

Prints the machine load, the median of each and their ratio. Evaluation.tsp reads
the buffer in one pass, checks symmetry and keeps its own copy, so a ratio near 1
means the conversion costs about one more pass over the memory.
"""

import argparse
import os
import statistics
import time

import numpy as np

import vornik


def median_ms(call, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append((time.perf_counter() - start) * 1e3)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=2000)
    parser.add_argument("--repeats", type=int, default=15)
    args = parser.parse_args()
    n = args.n
    rng = np.random.default_rng(1)
    points = rng.uniform(0, 1000, size=(n, 2))
    d = np.sqrt(((points[:, None, :] - points[None, :, :]) ** 2).sum(axis=2))
    print(f"load average before: {os.getloadavg()[0]:.2f} (2 cores shared with other work)")
    rows = [
        ("numpy copy (C order)", lambda: d.copy()),
        ("Evaluation.tsp, float64 C order", lambda: vornik.Evaluation.tsp(d)),
        ("Evaluation.tsp, float64 Fortran order", lambda: vornik.Evaluation.tsp(f_order)),
        ("Evaluation.tsp, float32", lambda: vornik.Evaluation.tsp(as_f32)),
        ("Evaluation.tsp, nested lists (for scale)", lambda: vornik.Evaluation.tsp(as_lists)),
    ]
    f_order = np.asfortranarray(d)
    as_f32 = d.astype(np.float32)
    as_lists = d.tolist()
    results = {}
    for name, call in rows:
        call()  # warm-up: page faults of the first allocation
        repeats = 3 if "lists" in name else args.repeats
        results[name] = median_ms(call, repeats)
    base = results["numpy copy (C order)"]
    print(f"{n} x {n} matrix, median of {args.repeats} (lists: 3)")
    for name, ms in results.items():
        print(f"  {name:<42} {ms:9.2f} ms  {ms / base:6.2f}x the copy")
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
