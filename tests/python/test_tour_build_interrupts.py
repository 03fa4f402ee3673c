"""What the iterated local search builds before its first descent on a large tour
(candidate lists: seconds of work at 300,000 cities) hears Ctrl-C and the run's
time limit, and a run stopped there hands back its start tour."""

import random
import time

import pytest

import vornik
from conftest import seconds_until_sigint_heard
from vornik import Evaluation as E
from vornik import LocalSearch as L
from vornik import MoveType as M
from vornik import Problem as P
from vornik import Termination as T

# The lists for this many uniform points take several seconds to build (about
# 5 s on an idle machine of 2026); the bounds below only catch a build that
# does not listen.
N = 300_000
HEARD_WITHIN_S = 3.0


@pytest.fixture(scope="module")
def points():
    rnd = random.Random(30)
    return [(rnd.uniform(0, 1e6), rnd.uniform(0, 1e6)) for _ in range(N)]


def fresh_problem(points):
    """A problem over an evaluation of its own, whose lists are not built yet,
    on a shuffled tour."""
    p = P.array_problem(M.reverse(seed=1), E.tsp_from_coords(points))
    order = list(range(N))
    random.Random(7).shuffle(order)
    p.set_state(order)
    return p, order


def test_sigint_while_the_candidate_lists_are_built_is_raised(points, sigint_raises):
    p, start = fresh_problem(points)
    start_value = p.eval()
    search = L.iterated_local_search(True, p, T.max_sec(600), seed=1)
    assert seconds_until_sigint_heard(search.run, 0.3) < HEARD_WITHIN_S
    # Stopped before its first descent: the start tour, whole and unchanged.
    assert p.state() == start
    assert p.eval() == start_value


@pytest.mark.parametrize("limit", [T.time_limit(0.1), T.time_limit(0.3)], ids=["0.1 s", "0.3 s"])
def test_time_limit_ends_the_run_while_the_lists_are_built(points, limit):
    p, start = fresh_problem(points)
    start_value = p.eval()
    search = L.iterated_local_search(True, p, limit, seed=1)
    began = time.monotonic()
    log = search.run()
    took = time.monotonic() - began
    assert took < 1.0 + HEARD_WITHIN_S
    # Nothing better was reached: the start tour comes back, and the log says so.
    assert p.state() == start
    assert log[-1][1] == start_value
    assert p.eval() == start_value


@pytest.mark.parametrize("limit", [T.max_sec, T.time_limit], ids=["max_sec", "time_limit"])
def test_a_short_run_stopped_in_its_first_descent_keeps_the_tour_reached(points, limit):
    # A short run over many cities descends first over lists that are quick to
    # build; stopped within that descent, it hands back the tour it reached.
    # The lists take about 1 s on an idle core: on a loaded machine a run of
    # 1 s may end before its descent began, so the budget doubles until one
    # run reaches the descent (each run on fresh lists, each run checked).
    for seconds in (1, 2, 4, 8):
        p, start = fresh_problem(points)
        start_value = p.eval()
        search = L.iterated_local_search(True, p, limit(seconds), seed=1)
        began = time.monotonic()
        log = search.run()
        took = time.monotonic() - began
        assert took < seconds + HEARD_WITHIN_S
        state = p.state()
        assert sorted(state) == list(range(N))
        assert p.eval() == log[-1][1]
        if p.eval() < start_value:
            break
        # Stopped before the descent: the start tour comes back.
        assert state == start
    assert p.eval() < start_value
