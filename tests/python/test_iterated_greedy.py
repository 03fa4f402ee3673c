"""Iterated greedy from Python: brute-force optima reached on every kind, a result that
re-evaluates exactly and leaves no improving insertion, runs repeated under a seed, the
run log's shape, tiny and stopped runs, and refused arguments."""

import itertools
import math
import random

import pytest

import vornik
from conftest import make_evaluation, random_instance, ref_value

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)


def brute_force(inst, minimize):
    n = len(inst[1])
    values = [ref_value(inst, p) for p in itertools.permutations(range(n))]
    return min(values) if minimize else max(values)


def insertions(a):
    """Every state one element moved elsewhere gives."""
    n = len(a)
    for p in range(n):
        rest = a[:p] + a[p + 1 :]
        for q in range(n):
            if q != p:
                yield rest[:q] + [a[p]] + rest[q:]


# Asymmetric tours (no rotation is free), the pair-once QAP and a bin kind, each of 7
# elements, small enough to enumerate.
INSTANCES = {
    "atsp": lambda rnd: random_instance("tsp", 7, rnd, symmetric=False),
    "qap": lambda rnd: random_instance("qap", 7, rnd, symmetric=False),
    "empty_space_exp": lambda rnd: random_instance("empty_space_exp", 7, rnd),
}


@pytest.mark.parametrize("local_search", [True, False])
@pytest.mark.parametrize("minimize", [True, False])
@pytest.mark.parametrize("name", sorted(INSTANCES))
def test_reaches_the_brute_force_optimum_and_ends_on_it(name, minimize, local_search):
    for seed in range(3):
        inst = INSTANCES[name](random.Random(seed))
        problem = P.array_problem(M.swap(seed), make_evaluation(inst))
        search = L.iterated_greedy(
            minimize,
            problem,
            T.max_iterations(400 if local_search else 4000),
            seed=seed,
            temperature=2.0,
            local_search=local_search,
        )
        log = search.run()
        optimum = brute_force(inst, minimize)
        assert log[-1][1] == log[-1][2] == optimum, (name, seed)
        # The problem ends on the best state, and its value is the logged one.
        assert list(problem.state()) == list(problem.best_state())
        assert problem.eval() == ref_value(inst, list(problem.state())) == optimum
        bests = [row[1] for row in log]
        improving = [b < a for a, b in zip(bests, bests[1:-1])]
        assert all(improving if minimize else [not x for x in improving])


def test_each_kept_result_leaves_no_improving_insertion():
    # One iteration is the descent from the start: it stops where no element moved
    # anywhere else does better (checked by re-evaluating every such state).
    rnd = random.Random(11)
    for kind in ["tsp", "qap"]:
        inst = random_instance(kind, 12, rnd, symmetric=False)
        problem = P.array_problem(M.reverse(1), make_evaluation(inst))
        order = list(range(12))
        rnd.shuffle(order)
        problem.set_state(order)
        log = L.iterated_greedy(True, problem, T.max_iterations(1), seed=2).run()
        state = list(problem.state())
        value = ref_value(inst, state)
        assert log[-1][1] == value
        assert all(ref_value(inst, b) >= value for b in insertions(state)), kind


def test_tour_result_re_evaluates_exactly():
    # Fractional distances: the logged values are sums of states, not of deltas.
    rnd = random.Random(5)
    n = 30
    D = [[0.0 if i == j else rnd.uniform(1.0, 100.0) for j in range(n)] for i in range(n)]
    problem = P.array_problem(M.swap(3), E.tsp(D))
    log = L.iterated_greedy(True, problem, T.max_iterations(60), seed=4, temperature=5.0).run()
    for row in log:
        assert math.isfinite(row[1])
    assert problem.eval() == log[-1][1] == ref_value(("tsp", D), list(problem.state()))


def test_same_seed_repeats_the_run_and_a_second_run_continues():
    inst = random_instance("tsp", 25, random.Random(2), symmetric=False)

    def runs(seed):
        problem = P.array_problem(M.swap(1), make_evaluation(inst))
        search = L.iterated_greedy(
            True, problem, T.max_iterations(40), seed=seed, destruction=3, temperature=4.0
        )
        first = [row[1:] for row in search.run()]
        second = [row[1:] for row in search.run()]
        return first, second, list(problem.state())

    a, b = runs(9), runs(9)
    assert a == b
    # The second run starts where the first ended.
    assert a[1][0][0] == a[0][-1][1]


def test_zero_iterations_and_tiny_problems():
    inst = random_instance("tsp", 6, random.Random(1), symmetric=False)
    problem = P.array_problem(M.swap(1), make_evaluation(inst))
    start = problem.eval()
    log = L.iterated_greedy(True, problem, T.max_iterations(0), seed=1).run()
    assert [row[1:] for row in log] == [(start, start, 0), (start, start, 0)]
    assert list(problem.state()) == list(range(6))
    for n in [1, 2]:
        D = [[0.0, 5.0], [1.0, 0.0]][:n]
        D = [row[:n] for row in D]
        p = P.array_problem(M.swap(1), E.qap(D, [[0.0, 3.0], [0.0, 0.0]][:n]))
        log = L.iterated_greedy(False, p, T.max_iterations(10), seed=1, destruction=50).run()
        assert log[-1][1] == (15.0 if n == 2 else 0.0)


def test_a_multi_neighbor_problem_is_searched_by_insertions():
    inst = random_instance("tsp", 7, random.Random(3), symmetric=False)
    multi = M.multi_neighbor([M.swap(1), M.reverse(1)])
    problem = P.array_problem(multi, make_evaluation(inst))
    log = L.iterated_greedy(True, problem, T.max_iterations(300), seed=1, temperature=2.0).run()
    assert log[-1][1] == brute_force(inst, True)


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        ({"destruction": 0}, ValueError, "destruction must be at least 1, got 0"),
        ({"temperature": -1.0}, ValueError, "temperature must be at least 0, got -1"),
        ({"temperature": float("nan")}, ValueError, "temperature must be at least 0, got nan"),
        ({"seed": -1}, OverflowError, ""),
        ({"seed": 1.5}, TypeError, "seed"),
        ({"destruction": 2**32}, OverflowError, ""),
        ({"local_search": 1}, TypeError, "local_search"),
    ],
)
def test_refused_arguments(kwargs, error, text):
    problem = P.array_problem(M.swap(1), E.tsp([[0.0, 1.0], [1.0, 0.0]]))
    with pytest.raises(error) as caught:
        L.iterated_greedy(True, problem, T.always_true(), **kwargs)
    assert text in str(caught.value)
    if error is ValueError:
        assert str(caught.value).startswith("LocalSearch.iterated_greedy(): ")


def test_signature():
    assert L.iterated_greedy.__text_signature__ == (
        "(minimize, problem, termination_function, seed=None, destruction=None, "
        "temperature=None, local_search=True)"
    )


def flow_shop(jobs, machines, seed):
    rnd = random.Random(seed)
    times = [[rnd.randint(1, 30) for _ in range(jobs)] for _ in range(machines)]

    def makespan(state):
        finish = [0] * machines
        for job in state:
            ready = 0
            for k in range(machines):
                ready = max(ready, finish[k]) + times[k][job]
                finish[k] = ready
        return float(finish[-1])

    return makespan


def moved(state, kind, i, j):
    """The state after a move, as the move types apply it (or-opt one-element forms
    and the swaps and reversals; longer or-opt segments are not drawn here)."""
    a = list(state)
    if kind == 3:
        form, last = j >> 28, j & (2**28 - 1)
        assert form < 2
        if form == 0:
            a[i : last + 1] = a[i + 1 : last + 1] + [a[i]]
        else:
            a[i : last + 1] = [a[last]] + a[i:last]
    elif kind == 1:
        a[i : j + 1] = a[i : j + 1][::-1]
    else:
        a[i], a[j] = a[j], a[i]
    return a


@pytest.mark.parametrize("with_delta", [False, True])
def test_a_user_objective_reaches_the_brute_force_flow_shop_optimum(with_delta):
    makespan = flow_shop(7, 4, seed=5)
    calls = []

    def delta(state, kind, i, j):
        calls.append(kind)
        return makespan(moved(state, kind, i, j)) - makespan(state)

    evaluation = E.custom(7, makespan, delta=delta if with_delta else None)
    problem = P.array_problem(M.reverse(2), evaluation)
    log = L.iterated_greedy(True, problem, T.max_iterations(100), seed=1, temperature=1.0).run()
    optimum = min(makespan(p) for p in itertools.permutations(range(7)))
    assert log[-1][1] == optimum == makespan(list(problem.state()))
    # Every rated move is an insertion, whatever the problem's move type.
    assert set(calls) == ({3} if with_delta else set())


def test_an_exception_in_the_objective_ends_the_run_and_breaks_nothing():
    makespan = flow_shop(9, 3, seed=2)
    left = [500]

    class Stop(Exception):
        pass

    def value(state):
        left[0] -= 1
        if left[0] < 0:
            raise Stop("enough")
        return makespan(state)

    problem = P.array_problem(M.swap(1), E.custom(9, value))
    search = L.iterated_greedy(True, problem, T.always_true(), seed=1)
    with pytest.raises(Stop, match="enough"):
        search.run()
    left[0] = 10**9
    # The problem ends on its best state and runs again.
    assert list(problem.state()) == list(problem.best_state())
    assert sorted(problem.state()) == list(range(9))
    search.set_termination(T.max_iterations(3))
    log = search.run()
    assert log[-1][1] == makespan(list(problem.state())) <= log[0][1]
