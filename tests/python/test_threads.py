"""Threads: runs let other threads go on, shared objects are waited for, the one
refused wait, and a short stress run (thread_stress.py has its rules)."""

import os
import pickle
import signal
import threading
import time
import warnings

import pytest

import vornik
from conftest import IS_PYPY, InternalFailure, python_child, sym_matrix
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


def interrupt_main_after(seconds):
    """Sends SIGINT to the process after `seconds`, from a timer thread."""
    timer = threading.Timer(seconds, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    return timer


def test_ctrl_c_ends_a_wait_for_an_object_another_thread_holds(sigint_raises):
    p = problem()
    s = L.steepest_descent(True, p, T.always_true())
    held = Held(s)
    try:
        # Waits with the interpreter lock held at first, inside a benchmark
        # whose first run has let go of it already, and inside native work.
        free = problem(n=300, seed=3)
        waits = [
            p.eval,
            s.reset,
            lambda: L.tabu_search(True, p, T.max_iterations(3)).run(),
            lambda: vornik.benchmark(
                [L.steepest_descent(True, free, T.always_true())], [free, p], seeds=[0]
            ),
            # native work that runs without the lock, as saving does
            lambda: pickle.dumps(p),
        ]
        for wait in waits:
            start = time.monotonic()
            interrupt_main_after(0.3)
            with pytest.raises(KeyboardInterrupt):
                wait()
            assert time.monotonic() - start < 5.0
    finally:
        held.finish()
    # Nothing is broken: the objects wait and work as before.
    assert p.eval() == p.eval()
    assert len(s.run()) >= 2


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_forked_child_refuses_an_object_a_parent_thread_held():
    p = problem()
    s = L.steepest_descent(True, p, T.always_true())
    held = Held(s)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads
            pid = os.fork()
        if pid == 0:  # the child: its parent's runner thread does not exist here
            code = 1
            try:
                for call in (p.eval, s.run):
                    try:
                        call()
                    except RuntimeError as exc:
                        assert "forked" in str(exc)
                    else:
                        raise AssertionError("no refusal")
                fresh = problem(seed=5)
                L.steepest_descent(True, fresh, T.always_true()).run()
                code = 0
            finally:
                os._exit(code)
        deadline = time.monotonic() + 60
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                raise AssertionError("the forked child hung")
            time.sleep(0.02)
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    finally:
        held.finish()


def test_benchmark_cells_are_not_interleaved_with_other_threads():
    # Another thread keeps moving the problem away from its reset state and
    # the search to another problem; every benchmark run must still start at
    # the identity of its own problem and end at the same local optimum.
    p = problem(n=30, seed=4)
    other = problem(n=30, seed=5)
    s = L.steepest_descent(True, p, T.always_true())
    p.reset()
    start_value = p.eval()
    optimum = s.run()[-1][1]
    stop = threading.Event()

    def meddle():
        tour = list(range(30))[::-1]
        while not stop.is_set():
            p.set_state(tour)
            s.set_problem(other)

    meddler = threading.Thread(target=meddle)
    meddler.start()
    try:
        results = [vornik.benchmark([s], [p], runs=50)[0][0] for _ in range(4)]
    finally:
        stop.set()
        meddler.join(60)
    for logs in results:
        for log in logs:
            assert log[0][2] == start_value and log[-1][1] == optimum


# A daemon thread inside a run while the main thread ends: the run must not take
# the interpreter lock back once the interpreter is finalized (CPython ends
# such a thread with a forced unwind, which aborted the process in about half
# of the exits). `kind` says what the run spends its time in.
EXIT_WITH_A_DAEMON_RUN = """
import random, sys, threading, time
import vornik
kind = sys.argv[1]
if kind in ("value", "eval"):
    ev = vornik.Evaluation.custom(30, lambda s: float(s[0]))
elif kind == "delta":
    ev = vornik.Evaluation.custom(30, lambda s: float(s[0]), delta=lambda s, k, i, j: 1.0)
else:
    r = random.Random(1)
    ev = vornik.Evaluation.tsp_from_coords([(r.random(), r.random()) for _ in range(200)])
# The progress callback sleeps for most of the run: a thread in it takes the
# lock back when the sleep ends.
progress = (lambda row: time.sleep(0.3)) if kind == "progress" else None
started = threading.Barrier(5)
def run(seed):
    p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=seed), ev)
    s = vornik.LocalSearch.tabu_search(True, p, vornik.Termination.time_limit(30.0))
    started.wait()
    while kind == "eval":  # calls of the callback outside any run
        p.eval()
    s.run(progress=progress)
for seed in range(4):
    threading.Thread(target=run, args=(seed,), daemon=True).start()
started.wait()
time.sleep(0.2)
class LetsGoAtExit:
    # Collected once finalization has begun: lets go of the lock, as a busy
    # exit does, so that a thread waiting for it gets it.
    def __del__(self, sleep=time.sleep):
        sleep(0.5)
import gc
gc.disable()  # the collection at finalization still runs
lets_go = LetsGoAtExit()
lets_go.cycle = lets_go
del lets_go
"""


@pytest.mark.parametrize("kind", ["value", "delta", "progress", "eval"])
def test_exit_while_a_daemon_thread_runs_does_not_crash(kind):
    for attempt in range(10):
        child = python_child(EXIT_WITH_A_DAEMON_RUN, kind, timeout=60)
        assert child.returncode == 0, (attempt, child.returncode, child.stderr[-3000:])


@pytest.mark.skipif(IS_PYPY, reason="PyPy ends daemon threads at exit without harm: no exit wait")
def test_runs_in_other_threads_are_refused_once_the_interpreter_exits():
    # An atexit handler registered before the import runs after the module's:
    # the interpreter is exiting by then. A run in another thread is refused
    # with SystemExit (which ends a thread quietly); the main thread still runs.
    child = python_child("""
        import atexit, threading
        def late():
            import vornik
            p = vornik.Problem.array_problem(
                vornik.MoveType.swap(seed=1), vornik.Evaluation.custom(8, lambda s: float(s[0])))
            s = vornik.LocalSearch.steepest_descent(True, p, vornik.Termination.always_true())
            errors = []
            def run():
                try:
                    s.run()
                except SystemExit as exc:
                    errors.append(str(exc))
            t = threading.Thread(target=run)
            t.start()
            t.join(60)
            print("refused:", len(errors), *errors)
            print("main:", len(s.run()) >= 1)
        atexit.register(late)
        import vornik
        """)
    assert child.returncode == 0, child.stderr
    assert "refused: 1 the interpreter is exiting" in child.stdout, child.stdout
    assert "main: True" in child.stdout, child.stdout
