"""Iterated local search on asymmetric tours: the optimum of small tables (against
every permutation), a TSPLIB optimum read from an .atsp file, runs repeated under a
seed, and a log whose every value is the evaluation's own, under every move type."""

import itertools
import random
from pathlib import Path

import pytest

import vornik

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)
DATA = Path(__file__).resolve().parents[2] / "data"
MOVE_TYPES = [M.swap_tsp, M.reverse, M.or_opt, M.swap]


def asymmetric_table(n, seed, kind="int"):
    rnd = random.Random(seed)
    if kind == "int":
        value = lambda: float(rnd.randint(1, 30))
    elif kind == "ties":
        # Few distinct lengths, many of them zero: plateaus everywhere.
        value = lambda: float(rnd.choice([0, 0, 0, 1, 2, 5]))
    else:
        value = lambda: rnd.uniform(0.0, 1.0) * 10.0 ** rnd.randint(-3, 3)
    return [[0.0 if a == b else value() for b in range(n)] for a in range(n)]


def length(d, tour):
    n = len(tour)
    return sum(d[tour[k]][tour[(k + 1) % n]] for k in range(n))


def brute_force(d):
    n = len(d)
    return min(length(d, (0,) + rest) for rest in itertools.permutations(range(1, n)))


@pytest.mark.parametrize("move", MOVE_TYPES, ids=lambda m: m.__name__)
@pytest.mark.parametrize(
    "n, seed, kind",
    [(8, 1, "int"), (9, 2, "int"), (9, 3, "ties"), (8, 4, "float"), (9, 5, "float")],
)
def test_small_tables_reach_the_optimum_of_every_permutation(n, seed, kind, move):
    d = asymmetric_table(n, seed, kind)
    problem = P.array_problem(move(1), E.tsp(d))
    problem.set_state(list(range(n - 1, -1, -1)))
    log = L.iterated_local_search(True, problem, T.max_iterations(300), seed=seed).run()
    state = problem.state()
    assert sorted(state) == list(range(n))
    assert state[0] == n - 1, "the tour starts where the problem's tour did"
    assert state == problem.best_state()
    assert problem.eval() == log[-1][1] == log[-1][2]
    assert problem.eval() == pytest.approx(brute_force(d), rel=1e-12, abs=1e-12)


def test_the_atsp_file_reaches_its_tsplib_optimum():
    problem = P.array_problem(M.swap_tsp(1), E.tsp_from_tsplib(str(DATA / "ftv33.atsp")))
    log = L.iterated_local_search(True, problem, T.max_iterations(3000), seed=1).run()
    assert problem.eval() == log[-1][1] == 1286.0
    assert sorted(problem.state()) == list(range(34))


def read_matrix(name):
    lines = (DATA / name).read_text().splitlines()
    return [[float(x) for x in line.split()] for line in lines if line and line[0] != "#"]


@pytest.mark.parametrize("seed", [1, 2, 3, 4, 5])
def test_a_small_instance_leaves_its_deep_basin_within_a_few_thousand_kicks(seed):
    # ftv38's walks settle at 1532 from most starts, a tour half its edges away
    # from the optimum 1530, where kicks and shakes stay for 5,000 to 50,000
    # kicks; walks from random tours at the start reach 1530 far sooner.
    d = read_matrix("ftv38.matrix.txt")
    problem = P.array_problem(M.swap_tsp(1), E.tsp(d))
    log = L.iterated_local_search(True, problem, T.max_iterations(2000), seed=seed).run()
    assert problem.eval() == log[-1][1] == length(d, problem.state()) == 1530.0
    assert problem.state()[0] == 0


def test_the_start_walks_log_only_new_best_tours():
    # A walk from a random tour is far longer than the best one: the rows between
    # the first and the last still announce strictly shorter tours, each the
    # evaluation's value, and the current value never falls below the best.
    d = read_matrix("ftv38.matrix.txt")
    problem = P.array_problem(M.swap_tsp(1), E.tsp(d))
    seen = []
    log = L.iterated_local_search(True, problem, T.max_iterations(1500), seed=4).run(
        progress=seen.append
    )
    bests = [row[1] for row in log]
    assert all(b < a for a, b in zip(bests[:-1], bests[1:-1])), "each row is a new best"
    assert all(row[2] >= row[1] for row in log + seen)
    assert bests[-1] == problem.eval() == length(d, problem.state())


def _run(d, seed, iterations=400):
    problem = P.array_problem(M.swap(1), E.tsp(d))
    log = L.iterated_local_search(True, problem, T.max_iterations(iterations), seed=seed).run()
    return [row[1:] for row in log], problem.state()


def test_the_same_seed_repeats_the_run():
    d = asymmetric_table(60, 7, "float")
    first = _run(d, 3)
    assert first == _run(d, 3)
    assert first != _run(d, 4)


def test_every_logged_value_is_the_evaluation_of_its_tour():
    # Lengths near 1e15 with fractions: the search's own sums over the doubled tour
    # (with its twin edges far below every other) lose bits that the evaluation of
    # the tour keeps, so a row that reported them would differ from the tour's value.
    rnd = random.Random(11)
    n = 40
    d = [
        [0.0 if a == b else 1e15 + rnd.randint(0, 10**6) + rnd.random() for b in range(n)]
        for a in range(n)
    ]
    evaluation = E.tsp(d)
    seen = []
    problem = P.array_problem(M.swap_tsp(1), evaluation)
    log = L.iterated_local_search(True, problem, T.max_iterations(500), seed=2).run(
        progress=lambda row: seen.append(row)
    )
    bests = [row[1] for row in log]
    assert all(b < a for a, b in zip(bests[1:-1], bests[2:-1])), "each row is a new best"
    # The final tour is the last best one: the row that announced it gave its value.
    assert bests[-1] == bests[-2] == problem.eval()
    assert log[-1][2] == problem.eval()
    twin = P.array_problem(M.swap_tsp(1), evaluation)
    twin.set_state(problem.state())
    assert twin.eval() == problem.eval()


class Stop(Exception):
    pass


def test_a_run_stopped_by_its_progress_report_ends_on_its_best_tour():
    n = 150
    d = asymmetric_table(n, 12, "float")
    problem = P.array_problem(M.reverse(1), E.tsp(d))
    problem.set_state(list(range(7, n)) + list(range(7)))
    start = problem.eval()
    rows = []

    def progress(row):
        rows.append(row)
        raise Stop

    search = L.iterated_local_search(True, problem, T.max_iterations(10**9), seed=1)
    with pytest.raises(Stop):
        search.run(progress=progress)
    state = problem.state()
    assert sorted(state) == list(range(n)) and state[0] == 7
    assert state == problem.best_state()
    assert problem.eval() == pytest.approx(length(d, state), rel=1e-12)
    assert problem.eval() <= rows[0][1] < start
