"""After a run of any search, the state best_state() hands back is worth exactly what
the run log reports as its best: every search, both goals, every evaluation kind and
move kind. The log adds up deltas, so where values are not integers the two may
differ by rounding (1e-9 relative); with integer data they are equal to the bit.

A new search joins the table by adding its factory to SEARCHES."""

import math
import random

import pytest

import vornik
from conftest import ref_value

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)


def annealing(p, minimize, termination, start_temp=40):
    return L.simulated_annealing(
        start_temp,
        minimize,
        p,
        termination,
        vornik.Cooling.geometric_cooling(0.95),
        vornik.IterationsPerTemp.cnst_iter_temp(60),
    )


# name -> factory(problem, minimize, termination or None for the search's usual run)
SEARCHES = {
    "steepest_descent": lambda p, minimize, t: L.steepest_descent(
        minimize, p, t or T.always_true()
    ),
    "simulated_annealing": lambda p, minimize, t: annealing(
        p, minimize, t or T.max_iterations(2000)
    ),
    "tabu_search": lambda p, minimize, t: L.tabu_search(minimize, p, t or T.max_iterations(60), 5),
    "vns": lambda p, minimize, t: L.vns(minimize, p, t or T.always_true()),
    "robust_tabu_search": lambda p, minimize, t: L.robust_tabu_search(
        minimize, p, t or T.max_iterations(200), seed=7
    ),
    "iterated_local_search": lambda p, minimize, t: L.iterated_local_search(
        minimize, p, t or T.max_iterations(30), seed=7
    ),
    "iterated_greedy": lambda p, minimize, t: L.iterated_greedy(
        minimize, p, t or T.max_iterations(30), seed=7, temperature=3.0
    ),
}


def _matrix(rnd, n, symmetric, integral):
    m = [[0.0] * n for _ in range(n)]
    for p in range(n):
        for q in range(n):
            if p != q and (not symmetric or p < q):
                m[p][q] = float(rnd.randint(1, 40)) if integral else rnd.uniform(0.5, 40.0)
            if symmetric and q < p:
                m[p][q] = m[q][p]
    return m


def _diag(rnd, m):
    """The same table with a non-zero diagonal, which the full sum counts."""
    for p in range(len(m)):
        m[p][p] = float(rnd.randint(1, 9))
    return m


def _instances():
    """(name, instance in the conftest form, integral?) with n = 10."""
    rnd = random.Random(12)
    n = 10
    ints = [float(rnd.randint(1, 9)) for _ in range(n)]
    points = [(rnd.uniform(0, 100), rnd.uniform(0, 100)) for _ in range(n)]
    reals = [rnd.uniform(0.5, 6.0) for _ in range(n)]
    return [
        ("tsp-sym", ("tsp", _matrix(rnd, n, True, True)), True),
        ("tsp-asym", ("tsp", _matrix(rnd, n, False, True)), True),
        ("tsp-real", ("tsp", _matrix(rnd, n, True, False)), False),
        ("qap-sym", ("qap", _matrix(rnd, n, True, True), _matrix(rnd, n, True, True)), True),
        ("qap-asym", ("qap", _matrix(rnd, n, False, True), _matrix(rnd, n, False, True)), True),
        ("qap-real", ("qap", _matrix(rnd, n, True, False), _matrix(rnd, n, False, False)), False),
        (
            "qap_full-sym",
            ("qap_full", _matrix(rnd, n, True, True), _matrix(rnd, n, True, True)),
            True,
        ),
        (
            "qap_full-asym",
            ("qap_full", _diag(rnd, _matrix(rnd, n, False, True)), _matrix(rnd, n, False, True)),
            True,
        ),
        (
            "qap_full-real",
            ("qap_full", _matrix(rnd, n, False, False), _diag(rnd, _matrix(rnd, n, True, False))),
            False,
        ),
        ("empty_bins", ("empty_bins", ints, 12.0), True),
        ("empty_space", ("empty_space", ints, 12.0), True),
        ("empty_space_exp", ("empty_space_exp", reals, 9.5), False),
        # tours over points, distances computed when needed
        ("coords-real", ("coords", points, None), False),
        ("coords-EUC_2D", ("coords", points, "EUC_2D"), True),
        ("coords-MAN_2D", ("coords", points, "MAN_2D"), True),
    ]


INSTANCES = _instances()


def _distance(p, q, rule):
    dx, dy = p[0] - q[0], p[1] - q[1]
    if rule is None:
        return math.sqrt(dx * dx + dy * dy)
    exact = math.sqrt(dx * dx + dy * dy) if rule == "EUC_2D" else abs(dx) + abs(dy)
    return float(math.floor(exact + 0.5))  # TSPLIB's nint


def _reference(inst, state):
    if inst[0] == "coords":
        xy, rule = inst[1], inst[2]
        return ref_value(("tsp", [[_distance(p, q, rule) for q in xy] for p in xy]), state)
    if inst[0] == "qap_full":
        a, b = inst[1], inst[2]
        total = 0.0
        for i in range(len(a)):
            for j in range(len(a)):
                total += a[i][j] * b[state[i]][state[j]]
        return total
    return ref_value(inst, state)


def _evaluation(inst):
    if inst[0] == "coords":
        return E.tsp_from_coords(inst[1], inst[2])
    if inst[0] == "qap_full":
        return E.qap_full(inst[1], inst[2])
    if inst[0] == "tsp":
        return E.tsp(inst[1])
    if inst[0] == "qap":
        return E.qap(inst[1], inst[2])
    return getattr(E, inst[0])(inst[1], inst[2])


def assert_agrees(p, inst, log, integral):
    best = p.best_state()
    assert sorted(best) == list(range(len(best)))
    value = _reference(inst, best)
    logged = log[-1][1]
    if integral:
        assert value == logged, (best, value, logged)
    else:
        assert math.isclose(value, logged, rel_tol=1e-9), (best, value, logged)


@pytest.mark.parametrize("search", list(SEARCHES))
@pytest.mark.parametrize("minimize", [True, False], ids=["min", "max"])
@pytest.mark.parametrize("name,inst,integral", INSTANCES, ids=[i[0] for i in INSTANCES])
@pytest.mark.parametrize("move", ["swap", "reverse", "swap_tsp"])
def test_best_state_is_worth_the_logged_best(search, minimize, name, inst, integral, move):
    build = SEARCHES[search]
    n = len(inst[1])
    p = P.array_problem(getattr(M, move)(5), _evaluation(inst))
    start = list(range(n))
    random.Random(n).shuffle(start)
    p.set_state(start)
    assert_agrees(p, inst, build(p, minimize, None).run(), integral)
    # A second run continues where the first stopped.
    assert_agrees(p, inst, build(p, minimize, None).run(), integral)
    # Annealing the other way leaves its own best state behind and the state
    # elsewhere; a run that then makes no move must report its start as best.
    annealing(p, not minimize, T.max_iterations(300), start_temp=400).run()
    log = build(p, minimize, T.max_iterations(0)).run()
    assert_agrees(p, inst, log, integral)
    assert p.best_state() == p.state()


@pytest.mark.parametrize("minimize", [True, False], ids=["min", "max"])
@pytest.mark.parametrize("name,inst,integral", INSTANCES, ids=[i[0] for i in INSTANCES])
def test_vns_over_several_neighbourhoods(minimize, name, inst, integral):
    n = len(inst[1])
    p = P.array_problem(
        M.multi_neighbor([M.swap_tsp(1), M.reverse(2), M.swap(3)]), _evaluation(inst)
    )
    start = list(range(n))[::-1]
    p.set_state(start)
    assert_agrees(p, inst, L.vns(minimize, p, T.always_true()).run(), integral)
