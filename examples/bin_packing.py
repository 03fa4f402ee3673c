"""Bin packing as a permutation problem: 60 items, bins of capacity 100.

The items are packed in the order of the permutation, next fit: one bin is
open at a time, and an item that would overfill it opens a new one. The
instance (data/triplets60.bins.txt) splits into 20 triplets that fill a bin
exactly, so 20 bins are enough.

Three objectives measure a packing:

- empty_bins: the number of bins opened after the first (bins used - 1);
- empty_space: the unused capacity of all bins, the last one included; with
  every item lighter than a bin it is capacity * bins used - total weight;
- empty_space_exp: the sum of the squared unused capacities, which among
  packings with the same number of bins prefers evenly spread free space.

empty_bins and empty_space rank packings alike, but their scale matters to
simulated annealing, whose temperature is a whole number: one more bin costs
1 under empty_bins, which even the coolest temperature that geometric cooling
reaches (5 for alpha 0.9) accepts with probability exp(-1/5); under
empty_space it costs 100 and is almost never accepted once the search has
cooled. Both searches below then switch their problem to empty_bins to count
the bins.

    python examples/bin_packing.py
"""

import os
from typing import List

import vornik

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, "data", "triplets60.bins.txt")
CAPACITY = 100.0
SEED = 3


def read_weights(path: str) -> List[float]:
    with open(path, encoding="utf-8") as f:
        return [float(token) for line in f if "#" not in line for token in line.split()]


def main() -> None:
    T = vornik.Termination
    E = vornik.Evaluation
    weights = read_weights(DATA)
    lower_bound = -(-sum(weights) // CAPACITY)  # ceil(total / capacity)
    print(f"{len(weights)} items, total weight {sum(weights):.0f}: at least {lower_bound:.0f} bins")

    count = E.empty_bins(weights, CAPACITY)

    # The three measures of the packing in file order (the identity permutation).
    for name, evaluation in [
        ("empty_bins", count),
        ("empty_space", E.empty_space(weights, CAPACITY)),
        ("empty_space_exp", E.empty_space_exp(weights, CAPACITY)),
    ]:
        value = vornik.Problem.array_problem(vornik.MoveType.swap(seed=SEED), evaluation).eval()
        print(f"file order: {name:<16}{value:9.1f}")

    # On the flat objective a descent finds no strictly improving exchange
    # for long: most exchanges keep the number of bins.
    flat = vornik.Problem.array_problem(vornik.MoveType.swap(seed=SEED), count)
    log = vornik.LocalSearch.steepest_descent(True, flat, T.always_true()).run()
    print(f"descent on empty_bins stops after {log[-1][3]} exchanges: {flat.eval() + 1:.0f} bins")

    # The same annealing schedule and seed on both scales.
    for name, evaluation in [
        ("empty_bins", count),
        ("empty_space", E.empty_space(weights, CAPACITY)),
    ]:
        problem = vornik.Problem.array_problem(vornik.MoveType.swap(seed=SEED), evaluation)
        annealing = vornik.LocalSearch.simulated_annealing(
            300,
            True,
            problem,
            T.multi_crit_and([T.max_iterations(400_000), T.max_sec(5)]),
            vornik.Cooling.geometric_cooling(0.9),
            vornik.IterationsPerTemp.cnst_iter_temp(5000),
        )
        log = annealing.run()
        # The problem keeps the last state the run reached (not necessarily
        # its best). set_eval_type keeps that permutation and changes only
        # what eval() measures.
        problem.set_eval_type(count)
        bins_used = problem.eval() + 1
        seconds = log[-1][0] / 1e9
        print(
            f"annealing on {name:<12} {bins_used:4.0f} bins after {log[-1][3]} tried moves ({seconds:.2f} s)"
        )
        assert lower_bound <= bins_used <= len(weights)

    # The best setting measured so far: annealing at temperature 0 takes only moves that
    # do not worsen, a walk across the plateaus of equal bin counts that the hot schedule
    # above keeps leaving. Seeds 1 to 5 all end at 21 bins.
    for seed in range(1, 6):
        problem = vornik.Problem.array_problem(vornik.MoveType.swap(seed=seed), count)
        walk = vornik.LocalSearch.simulated_annealing(
            0,
            True,
            problem,
            T.max_iterations(400_000),
            vornik.Cooling.geometric_cooling(0.9),
            vornik.IterationsPerTemp.cnst_iter_temp(5000),
        )
        best = walk.run(log=False)[-1][1]
        print(
            f"annealing at temperature 0, seed {seed}: {best + 1:.0f} bins after 400000 tried moves"
        )
        assert lower_bound <= best + 1 <= len(weights)


if __name__ == "__main__":
    main()
