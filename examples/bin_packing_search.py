"""Bin packing with the objective and the search made for it.

Evaluation.bin_packing packs items in state order, next fit, like the three
older bin kinds, but its value is the number of bins minus half of
Falkenauer's fitness (the mean squared fill ratio of the bins): every move
that fills a bin fuller, and so brings an empty bin nearer, lowers it, and
math.ceil(value) is still the number of bins.

The iterated local search, minimising a bin_packing problem, works on the
bins themselves: it starts from first-fit decreasing, moves and exchanges
items between bins, and empties the least-filled bins into a pool that a tabu
search fits back into the others. It leaves an order whose packing has the
bins it found; Evaluation.packing lists them.

    python examples/bin_packing_search.py
"""

import math
import os
import random
from typing import List

import vornik

HERE = os.path.dirname(os.path.abspath(__file__))
TRIPLETS = os.path.join(HERE, os.pardir, "data", "triplets60.bins.txt")


def read_weights(path: str) -> List[float]:
    with open(path, encoding="utf-8") as f:
        return [float(token) for line in f if "#" not in line for token in line.split()]


def first_fit_decreasing(weights: List[float], capacity: float) -> int:
    fills: List[float] = []
    for w in sorted(weights, reverse=True):
        for b, fill in enumerate(fills):
            if fill + w <= capacity:
                fills[b] += w
                break
        else:
            fills.append(w)
    return len(fills)


def solve(name: str, weights: List[float], capacity: float) -> None:
    evaluation = vornik.Evaluation.bin_packing(weights, capacity)
    problem = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), evaluation)
    search = vornik.LocalSearch.iterated_local_search(
        True, problem, vornik.Termination.time_limit(1.0), seed=1
    )
    search.run(log=False)
    bins = evaluation.packing(problem.state())
    bound = math.ceil(sum(weights) / capacity)
    print(
        f"{name}: {len(weights)} items, at least {bound} bins; first-fit decreasing "
        f"{first_fit_decreasing(weights, capacity)}, the bin search {len(bins)} "
        f"(value {problem.eval():.4f})"
    )
    assert math.ceil(problem.eval()) == len(bins)
    assert all(sum(weights[x] for x in b) <= capacity for b in bins)
    fills = sorted((sum(weights[x] for x in b) for b in bins), reverse=True)
    print(f"  fills, fullest first: {', '.join(f'{f:g}' for f in fills[:8])}, ...")


def main() -> None:
    # 20 triplets that each fill a bin of 100 exactly: 20 bins are optimal.
    solve("triplets", read_weights(TRIPLETS), 100.0)
    # Falkenauer's uniform class: integer weights in [20, 100], capacity 150.
    rng = random.Random(1200)
    solve("uniform", [float(rng.randint(20, 100)) for _ in range(120)], 150.0)


if __name__ == "__main__":
    main()
