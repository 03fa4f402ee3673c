"""Tours over this many planar points are searched with the cities renumbered
along a space-filling curve; the tour handed back and the values logged are in
the user's numbering."""

import random

import pytest

from vornik import Evaluation as E
from vornik import LocalSearch as L
from vornik import MoveType as M
from vornik import Problem as P
from vornik import Termination as T

N = 500_000


@pytest.fixture(scope="module")
def evaluation():
    rnd = random.Random(31)
    return E.tsp_from_coords([(rnd.uniform(0, 1e6), rnd.uniform(0, 1e6)) for _ in range(N)])


@pytest.mark.parametrize("first", [0, 123_457])
def test_renumbered_run_hands_back_the_users_tour(evaluation, first):
    p = P.array_problem(M.or_opt(seed=1), evaluation)
    order = list(range(N))
    random.Random(first).shuffle(order)
    at = order.index(first)
    order = order[at:] + order[:at]
    # On a loaded machine the lists may take most of a short run: the budget
    # doubles until the run has gone well into its descent, every run checked.
    for seconds in (3.0, 6.0, 12.0):
        p.set_state(order)
        start_value = p.eval()
        log = L.iterated_local_search(True, p, T.time_limit(seconds), seed=1).run()
        state = p.state()
        assert sorted(state) == list(range(N))
        # Read from the city the start tour had first; its length is the logged best.
        assert state[0] == first
        assert p.eval() == log[-1][1]
        # The rows before the last carry the run's running sums of its moves.
        assert min(row[1] for row in log) == pytest.approx(p.eval(), rel=1e-9)
        if p.eval() < 0.5 * start_value:
            break
    assert p.eval() < 0.5 * start_value


def test_a_run_stopped_before_its_first_descent_returns_the_start_tour(evaluation):
    p = P.array_problem(M.or_opt(seed=1), evaluation)
    order = list(range(N))
    random.Random(3).shuffle(order)
    p.set_state(order)
    start_value = p.eval()
    log = L.iterated_local_search(True, p, T.time_limit(0.01), seed=1).run()
    assert p.state() == order
    assert log[-1][1] == start_value
