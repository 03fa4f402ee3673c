"""Threads: runs let other threads go on, shared objects are waited for, the one
refused wait, and a short stress run (thread_stress.py has its rules)."""

import threading

import pytest

import vornik
from conftest import IS_PYPY, InternalFailure, sym_matrix
from thread_stress import stress

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)


def problem(n=20, seed=1):
    return P.array_problem(M.reverse(seed=seed), E.tsp(sym_matrix(n, seed=seed)))


class Held:
    """A run on `search` that stays inside its progress callback (holding its
    search and problem) until released."""

    def __init__(self, search):
        self.inside = threading.Event()
        self.release = threading.Event()
        self.error = None

        def progress(row):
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
        self.thread.join(60)
        assert not self.thread.is_alive() and self.error is None


def test_other_thread_waits_for_a_shared_problem():
    p = problem()
    held = Held(L.steepest_descent(True, p, T.always_true()))
    got = []
    waiter = threading.Thread(target=lambda: got.append(p.eval()))
    waiter.start()
    waiter.join(0.3)
    assert waiter.is_alive() and got == []  # waiting, not refused
    held.finish()
    waiter.join(60)
    # It ran after the run: the value of the local optimum the run reached.
    assert got == [p.eval()]


def test_other_thread_waits_for_a_shared_search():
    s = L.tabu_search(True, problem(), T.max_iterations(3))
    held = Held(s)
    rows = []
    waiter = threading.Thread(target=lambda: rows.append(s.run(log=False)))
    waiter.start()
    waiter.join(0.3)
    assert waiter.is_alive()
    held.finish()
    waiter.join(60)
    assert len(rows) == 1 and len(rows[0]) == 1


def test_callback_does_not_wait_for_an_object_another_thread_holds():
    # Waiting here could close a cycle (the other run's callback could want
    # this run's problem), so the call is refused at once; nothing breaks.
    p_other = problem(seed=2)
    s_other = L.steepest_descent(True, p_other, T.always_true())
    held = Held(s_other)
    errors = []

    def progress(row):
        for call in (p_other.eval, s_other.reset):
            try:
                call()
            except RuntimeError as exc:
                errors.append(str(exc))

    try:
        L.steepest_descent(True, problem(), T.always_true()).run(progress=progress)
    finally:
        held.finish()
    assert len(errors) == 2
    assert errors[0].startswith("problem is in use by another thread")
    assert errors[1].startswith("search is in use by another thread")
    p_other.eval()
    s_other.reset()


def test_re_entry_from_the_same_thread_is_refused_as_before():
    p = problem()
    s = L.steepest_descent(True, p, T.always_true())
    other = L.tabu_search(True, p, T.max_iterations(3))  # shares the problem
    seen = []

    def progress(row):
        for call in (p.eval, s.run, other.run):
            try:
                call()
            except InternalFailure as exc:
                seen.append(str(exc))

    s.run(progress=progress)
    assert seen == ["object is already in use by this operation"] * 3
    # Nothing broken, the other search included.
    assert len(other.run()) >= 2 and len(s.run()) >= 2


def test_threads_on_separate_problems_match_serial_runs():
    problems = [problem(40, seed) for seed in range(4)]
    serial = []
    for p in problems:
        serial.append(L.tabu_search(True, p, T.max_iterations(200)).run()[-1][1:])
        p.reset()
    results = {}

    def work(k):
        results[k] = L.tabu_search(True, problems[k], T.max_iterations(200)).run()[-1][1:]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert [results[k] for k in range(4)] == serial


@pytest.mark.parametrize("seed", [1, 2])
def test_random_calls_from_many_threads_keep_the_rules(seed):
    findings, counts = stress(seconds=2 if IS_PYPY else 3, threads=4, seed=seed)
    assert findings == []
    assert counts.get("ok", 0) > 100
