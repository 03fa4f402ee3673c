"""Single-machine total weighted tardiness with an objective in plain Python.

Jobs with processing times, due dates and weights run one after the other on one
machine; a job that ends after its due date costs its weight times the lateness. The
objective is a Python function of the order; iterated greedy and annealing search it
from the earliest-due-date order, and a brute force over all orders checks a small
case."""

import itertools
import random

import vornik


def instance(jobs, seed):
    """Processing times, due dates spread over the schedule (a little tight, as in the
    OR-Library sets) and weights."""
    rnd = random.Random(seed)
    times = [rnd.randint(1, 100) for _ in range(jobs)]
    total = sum(times)
    due = [rnd.randint(int(0.2 * total), int(0.8 * total)) for _ in range(jobs)]
    weights = [rnd.randint(1, 10) for _ in range(jobs)]
    return times, due, weights


def weighted_tardiness(times, due, weights):
    """The objective of one instance: a function of the order alone."""

    def value(order):
        clock, cost = 0, 0
        for job in order:
            clock += times[job]
            if clock > due[job]:
                cost += weights[job] * (clock - due[job])
        return float(cost)

    return value


def solve(search_name, objective, order, seconds=0.5):
    evaluation = vornik.Evaluation.custom(len(order), objective)
    problem = vornik.Problem.array_problem(vornik.MoveType.swap(seed=2), evaluation)
    problem.set_state(order)
    limit = vornik.Termination.time_limit(seconds)
    if search_name == "iterated greedy":
        search = vornik.LocalSearch.iterated_greedy(True, problem, limit, seed=2, temperature=5.0)
    else:
        search = vornik.LocalSearch.simulated_annealing(
            200,
            True,
            problem,
            limit,
            vornik.Cooling.geometric_cooling(0.95),
            vornik.IterationsPerTemp.cnst_iter_temp(500),
        )
    log = search.run(log=False)
    return log[-1][1]


times, due, weights = instance(40, seed=7)
objective = weighted_tardiness(times, due, weights)
edd = sorted(range(40), key=lambda j: due[j])
print(f"40 jobs, earliest due date first: {objective(edd):.0f}")
for name in ["iterated greedy", "simulated annealing"]:
    print(f"{name}, 0.5 s: {solve(name, objective, edd):.0f}")

# Eight jobs: every order can be tried.
small = weighted_tardiness(*instance(8, seed=3))
brute = min(small(p) for p in itertools.permutations(range(8)))
problem = vornik.Problem.array_problem(
    vornik.MoveType.swap(seed=3), vornik.Evaluation.custom(8, small)
)
ig = vornik.LocalSearch.iterated_greedy(
    True, problem, vornik.Termination.max_iterations(200), seed=3, temperature=5.0
)
found = ig.run(log=False)[-1][1]
print(f"8 jobs: brute force {brute:.0f}, iterated greedy {found:.0f}")
assert found == brute
