"""A permutation flow shop (makespan) with your own objective: Taillard's ta001.

The makespan is given to Evaluation.custom twice: as a plain Python function, and as a
numba cfunc that runs without the interpreter. Iterated greedy then searches the job
order from the NEH sequence. Under PyPy (no numba) the compiled part is skipped."""

from pathlib import Path

import vornik

DATA = Path(__file__).resolve().parents[1] / "data" / "taillard" / "tai20_5.txt"


def read_first_instance(path):
    """The first instance of a Taillard file: (upper bound, times[machine][job])."""
    lines = path.read_text().splitlines()
    n, m, _seed, upper, _lower = (int(w) for w in lines[1].split())
    times = [[int(w) for w in lines[3 + k].split()] for k in range(m)]
    assert all(len(row) == n for row in times)
    return upper, times


UPPER, TIMES = read_first_instance(DATA)
MACHINES, JOBS = len(TIMES), len(TIMES[0])


def makespan(state):
    """Machine by machine: a job starts when it left the machine before and the
    machine is free."""
    finish = [0] * MACHINES
    for job in state:
        ready = 0
        for k in range(MACHINES):
            ready = max(ready, finish[k]) + TIMES[k][job]
            finish[k] = ready
    return float(finish[-1])


def neh():
    """Jobs by decreasing total time, each inserted where the makespan is shortest."""
    jobs = sorted(range(JOBS), key=lambda j: -sum(row[j] for row in TIMES))
    order = []
    for job in jobs:
        places = [order[:at] + [job] + order[at:] for at in range(len(order) + 1)]
        order = min(places, key=makespan)
    return order


def search(evaluation, start, seconds):
    problem = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), evaluation)
    problem.set_state(start)
    # Ruiz and Stützle's temperature: 0.4 times the mean processing time over 10.
    temperature = 0.4 * sum(map(sum, TIMES)) / (10 * JOBS * MACHINES)
    ig = vornik.LocalSearch.iterated_greedy(
        True, problem, vornik.Termination.time_limit(seconds), seed=1, temperature=temperature
    )
    best, iterations = ig.run(log=False)[-1][1::2]
    assert makespan(problem.state()) == best  # the problem ends on its best order
    return best, iterations


start = neh()
print(f"ta001: {JOBS} jobs, {MACHINES} machines, upper bound {UPPER}")
print(f"NEH: {makespan(start):.0f}")

best, iterations = search(vornik.Evaluation.custom(JOBS, makespan), start, 0.5)
print(f"iterated greedy, Python objective, 0.5 s: {best:.0f} ({iterations} iterations)")

try:
    import numba
    import numpy as np
except ImportError:
    numba = None
    print("numba is not installed here (PyPy has none): the compiled objective is skipped")

if numba is not None:
    P = np.array(TIMES, dtype=np.int64)  # a global array: the cfunc reads it as a constant
    signature = numba.types.float64(
        numba.types.CPointer(numba.types.uint32), numba.types.uint32, numba.types.voidptr
    )

    @numba.cfunc(signature, nopython=True)
    def compiled_makespan(state, n, user_data):
        finish = np.zeros(P.shape[0], np.int64)
        for position in range(n):
            job = state[position]
            ready = 0
            for k in range(P.shape[0]):
                ready = max(ready, finish[k]) + P[k, job]
                finish[k] = ready
        return float(finish[-1])

    best, iterations = search(vornik.Evaluation.custom(JOBS, compiled_makespan), start, 0.5)
    print(f"iterated greedy, numba objective, 0.5 s: {best:.0f} ({iterations} iterations)")
