"""What the iterated local search builds before its first descent on a large
asymmetric table (the twin candidate lists over 2n cities) hears Ctrl-C and the
run's time limit, is built once per evaluation, and a progress report shows the
evaluation's own values, as the log does."""

import array
import itertools
import os
import random
import signal
import threading
import time

import pytest

import vornik
from conftest import seconds_until_sigint_heard
from vornik import Evaluation as E
from vornik import LocalSearch as L
from vornik import MoveType as M
from vornik import Problem as P
from vornik import Termination as T

# Long lists (1000 per twin) over 6000 twins take about 5 s to build on an idle
# machine of 2027, from a 72 MB table; the bounds below only catch a build that
# does not listen.
N = 3000
NEIGHBORS = 1000
HEARD_WITHIN_S = 2.0


def random_table(n, seed):
    """An asymmetric n-by-n table of small whole numbers as a 2-D buffer (a list
    of lists this size would take ten times the memory)."""
    rnd = random.Random(seed)
    flat = array.array("d", (float(rnd.randrange(1, 10**4)) for _ in range(n * n)))
    return memoryview(flat).cast("B").cast("d", (n, n))


@pytest.fixture(scope="module")
def table():
    return random_table(N, 30)


def fresh_problem(table):
    """A problem over an evaluation of its own, whose lists are not built yet,
    on a shuffled tour."""
    p = P.array_problem(M.or_opt(1), E.tsp(table))
    order = list(range(N))
    random.Random(7).shuffle(order)
    p.set_state(order)
    return p, order


def test_sigint_while_the_twin_lists_are_built_is_raised(table, sigint_raises):
    p, start = fresh_problem(table)
    start_value = p.eval()
    search = L.iterated_local_search(True, p, T.max_sec(600), seed=1, neighbors=NEIGHBORS)
    assert seconds_until_sigint_heard(search.run, 0.05) < HEARD_WITHIN_S
    # Stopped before its first descent: the start tour, whole and unchanged.
    assert p.state() == start
    assert p.eval() == start_value


@pytest.mark.parametrize("seconds", [0.0, 0.05])
def test_time_limit_ends_the_run_while_the_twin_lists_are_built(table, seconds):
    p, start = fresh_problem(table)
    start_value = p.eval()
    search = L.iterated_local_search(True, p, T.time_limit(seconds), seed=1, neighbors=NEIGHBORS)
    began = time.monotonic()
    log = search.run()
    took = time.monotonic() - began
    assert took < seconds + HEARD_WITHIN_S
    assert p.state() == start
    assert log[-1][1] == start_value and log[-1][3] == 0
    assert p.eval() == start_value


def test_a_second_run_reuses_the_lists_and_repeats_the_first(table):
    """The lists are kept on the evaluation: a run on a copy of it, from the same
    start and seed, repeats the first run tour for tour; one stopped in the
    build leaves nothing behind that changes a later run."""
    evaluation = E.tsp(table)
    runs = []
    for stop_in_build in (True, False, False):
        p = P.array_problem(M.or_opt(1), evaluation)
        order = list(range(N))
        random.Random(7).shuffle(order)
        p.set_state(order)
        limit = T.time_limit(0.0) if stop_in_build else T.max_iterations(200)
        search = L.iterated_local_search(True, p, limit, seed=5, neighbors=NEIGHBORS)
        log = search.run(log=False)
        runs.append((p.state(), log[-1][1], log[-1][3]))
    assert runs[0][0] == order and runs[0][2] == 0
    assert runs[1] == runs[2]
    assert runs[1][2] == 200 and runs[1][1] < runs[0][1]


class HeldInTheBuild:
    """A run on another thread that stays inside its first progress report,
    which comes while it builds the lists (holding the evaluation's cache),
    until released."""

    def __init__(self, evaluation, order):
        self.problem = P.array_problem(M.or_opt(1), evaluation)
        self.problem.set_state(order)
        self.inside = threading.Event()
        self.release = threading.Event()
        self.error = None
        search = L.iterated_local_search(
            True, self.problem, T.max_iterations(20), seed=2, neighbors=NEIGHBORS
        )

        def progress(row):
            if not self.inside.is_set():
                self.inside.set()
                assert self.release.wait(60)

        def target():
            try:
                search.run(progress=progress)
            except BaseException as exc:  # noqa: B036 - reported to the test
                self.error = exc

        self.thread = threading.Thread(target=target)
        self.thread.start()
        assert self.inside.wait(60)

    def finish(self):
        self.release.set()
        self.thread.join(120)
        assert not self.thread.is_alive() and self.error is None
        return self.problem.state()


@pytest.mark.parametrize("stop", ["time_limit", "sigint"])
def test_a_run_waiting_for_lists_another_thread_builds_hears_its_stop(table, stop, sigint_raises):
    evaluation = E.tsp(table)
    order = list(range(N))
    random.Random(7).shuffle(order)
    held = HeldInTheBuild(evaluation, order)
    try:
        waiter = P.array_problem(M.or_opt(1), evaluation)
        waiter.set_state(order)
        limit = T.time_limit(0.2) if stop == "time_limit" else T.max_sec(600)
        search = L.iterated_local_search(True, waiter, limit, seed=3, neighbors=NEIGHBORS)
        began = time.monotonic()
        if stop == "time_limit":
            log = search.run()
            assert log[-1][3] == 0
        else:
            timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
            timer.start()
            try:
                with pytest.raises(KeyboardInterrupt):
                    search.run()
            finally:
                timer.cancel()
        assert time.monotonic() - began < 0.2 + HEARD_WITHIN_S
        assert not held.release.is_set() and held.thread.is_alive()
        assert waiter.state() == order
    finally:
        reached = held.finish()
    # The builder's run is the one it makes alone, over the lists it kept.
    again = P.array_problem(M.or_opt(1), evaluation)
    again.set_state(order)
    L.iterated_local_search(True, again, T.max_iterations(20), seed=2, neighbors=NEIGHBORS).run()
    assert again.state() == reached


def test_progress_reports_the_evaluation_values_of_tours():
    """Entries near 1e15 with fractions: the search's sums of twin edges round
    differently from the evaluation. Every value a progress report shows is the
    evaluation's value of some tour (all of them are known on 9 cities)."""
    n = 9
    rnd = random.Random(3)
    d = [[0.0 if a == b else 1e15 + rnd.uniform(0, 1e3) for b in range(n)] for a in range(n)]
    p = P.array_problem(M.or_opt(1), E.tsp(d))
    values = set()
    for rest in itertools.permutations(range(1, n)):
        p.set_state([0, *rest])
        values.add(p.eval())
    p.set_state(list(range(n)))
    rows = []
    search = L.iterated_local_search(True, p, T.max_sec(3), seed=1)
    log = search.run(progress=rows.append)
    assert len(rows) >= 4
    for row in rows + log:
        assert row[1] in values and row[2] in values, row
