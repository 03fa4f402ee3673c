"""A travelling salesman tour through Berlin's 52 sights (TSPLIB berlin52).

Reads planar coordinates with Evaluation.tsp_from_coord2d, then improves the
identity tour three ways on one shared problem:

1. steepest descent with segment reversal (2-opt) down to a local optimum;
2. tabu search continuing from that optimum, allowed to climb out of it;
3. simulated annealing from the identity tour again, after Problem.reset().

    python examples/tsp_coord2d.py
"""

import os
from typing import List, Tuple

import vornik

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, "data", "berlin52.coord2d.txt")
OPTIMUM = 7544.365901904087  # the known optimal tour, with unrounded Euclidean distances
SEED = 7

Row = Tuple[int, float, float, int]


def report(name: str, log: List[Row]) -> float:
    elapsed_ns, _best, _current, iterations = log[-1]
    # Steepest descent's final row carries the rejected candidate as its current
    # value, so the best value of the run is the smallest best_value in the log.
    best = min(row[1] for row in log)
    # Summed in another order, the optimum can come out a few ulps below OPTIMUM.
    gap = round(100.0 * (best - OPTIMUM) / OPTIMUM, 2) + 0.0
    print(
        f"{name:<22} best {best:10.2f}  gap {gap:6.2f} %  iterations {iterations:>7}  {elapsed_ns / 1e6:8.1f} ms"
    )
    return best


def main() -> None:
    T = vornik.Termination
    evaluation = vornik.Evaluation.tsp_from_coord2d(DATA)
    problem = vornik.Problem.array_problem(vornik.MoveType.reverse(seed=SEED), evaluation)
    start = problem.eval()
    print(f"identity tour          length {start:10.2f}")

    # 1. A local optimum of the 2-opt neighbourhood; always_true lets the
    #    descent run until no reversal improves the tour.
    descent = vornik.LocalSearch.steepest_descent(True, problem, T.always_true())
    local_optimum = report("steepest descent", descent.run())
    assert abs(problem.eval() - local_optimum) < 1e-6  # the run leaves the problem there

    # 2. Tabu search shares the problem, so it starts from that local optimum.
    #    multi_crit_and keeps running while every member does, so it stops at
    #    whichever limit comes first. On a symmetric tour, reversing the whole
    #    permutation (or all of it but one end) gives the same tour, so a local
    #    optimum has up to 2n mirror images at delta 0; a tabu list longer than
    #    that lets the search leave them behind.
    tabu = vornik.LocalSearch.tabu_search(
        True, problem, T.multi_crit_and([T.max_iterations(2000), T.max_sec(5)]), tabu_list_size=120
    )
    tabu_best = report("tabu search", tabu.run())
    assert tabu_best <= local_optimum

    # 3. Annealing from the identity tour. The moves it proposes follow the
    #    move type's seed; whether a worse move is accepted is a fresh random
    #    draw every time, so this line differs from one execution to the next.
    problem.reset()
    problem.set_seed(SEED)
    annealing = vornik.LocalSearch.simulated_annealing(
        100,
        True,
        problem,
        T.multi_crit_and([T.max_iterations(300_000), T.max_sec(5)]),
        vornik.Cooling.geometric_cooling(0.95),
        vornik.IterationsPerTemp.cnst_iter_temp(5000),
    )
    annealing_best = report("simulated annealing", annealing.run())
    # The problem holds the last state annealing reached, which may be worse
    # than the best one it saw.
    print(f"state left by annealing length {problem.eval():10.2f}")
    assert annealing_best <= start


if __name__ == "__main__":
    main()
