"""A quadratic assignment: QAPLIB nug20, 20 facilities on a 4 x 5 grid.

The instance file is parsed in Python (the module reads only travelling
salesman files): a line with n, then the n rows of the distance matrix, then
the n rows of the flow matrix; lines holding '#' are comments.

Evaluation.qap counts each unordered pair of locations once,

    sum over i < j of distance[i][j] * flow[p[i]][p[j]],

so for these symmetric matrices the value is half the usual QAPLIB cost:
the optimum 2570 is 1285 here.

    python examples/qap.py
"""

import os
from typing import List, Tuple

import vornik

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, "data", "nug20.qap.txt")
OPTIMUM = 1285.0
SEED = 11

Matrix = List[List[float]]


def read_qap(path: str) -> Tuple[Matrix, Matrix]:
    with open(path, encoding="utf-8") as f:
        numbers = [float(token) for line in f if "#" not in line for token in line.split()]
    n = int(numbers[0])
    values = numbers[1:]
    if len(values) != 2 * n * n:
        raise ValueError(
            f"{path}: expected {2 * n * n} matrix entries after n = {n}, found {len(values)}"
        )
    distance = [values[r * n : (r + 1) * n] for r in range(n)]
    flow = [values[n * n + r * n : n * n + (r + 1) * n] for r in range(n)]
    return distance, flow


def qap_value(distance: Matrix, flow: Matrix, p: List[int]) -> float:
    """The objective written out in Python, for the identity check below."""
    n = len(distance)
    return sum(distance[i][j] * flow[p[i]][p[j]] for i in range(n) for j in range(i + 1, n))


def main() -> None:
    T = vornik.Termination
    distance, flow = read_qap(DATA)
    n = len(distance)
    evaluation = vornik.Evaluation.qap(distance, flow)

    # A new problem starts from the identity assignment.
    problem = vornik.Problem.array_problem(vornik.MoveType.swap(seed=SEED), evaluation)
    identity = problem.eval()
    assert identity == qap_value(distance, flow, list(range(n)))
    print(f"identity assignment  {identity:8.1f}")

    descent = vornik.LocalSearch.steepest_descent(True, problem, T.always_true())
    log = descent.run()
    print(f"steepest descent     {log[-1][1]:8.1f}  after {log[-1][3]} exchanges")

    # Tabu search from that local optimum, on the same problem. It stops at the
    # first limit reached: multi_crit_and runs only while every member agrees.
    tabu = vornik.LocalSearch.tabu_search(
        True, problem, T.multi_crit_and([T.max_iterations(3000), T.max_sec(5)]), tabu_list_size=20
    )
    log = tabu.run()
    best = log[-1][1]
    print(
        f"tabu search          {best:8.1f}  gap {100.0 * (best - OPTIMUM) / OPTIMUM:5.2f} %  "
        f"after {log[-1][3]} moves ({log[-1][0] / 1e6:.0f} ms)"
    )

    # Rows are written after every applied move: (elapsed ns, best, current, iteration).
    uphill = sum(1 for prev, row in zip(log, log[1:]) if row[2] > prev[2])
    print(f"                     {uphill} of its moves went uphill to leave local optima")

    # Annealing from scratch: reset() returns to the identity, set_seed fixes
    # the moves it proposes (its acceptance draws stay random).
    problem.reset()
    problem.set_seed(SEED)
    annealing = vornik.LocalSearch.simulated_annealing(
        10,
        True,
        problem,
        T.multi_crit_and([T.max_iterations(200_000), T.max_sec(5)]),
        vornik.Cooling.geometric_cooling(0.95),
        vornik.IterationsPerTemp.cnst_iter_temp(2000),
    )
    log = annealing.run()
    best = min(row[1] for row in log)
    print(
        f"simulated annealing  {best:8.1f}  gap {100.0 * (best - OPTIMUM) / OPTIMUM:5.2f} %  "
        f"after {log[-1][3]} tried moves"
    )
    assert OPTIMUM <= best < identity


if __name__ == "__main__":
    main()
