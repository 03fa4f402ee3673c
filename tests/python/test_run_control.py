"""Stopping and watching a run: real signals (in a child process), the progress
callback, and run(log=False). A stopped run leaves the problem in the state it
reached, breaks nothing, and the search runs again."""

import os
import subprocess
import sys
import tempfile
import textwrap
import threading
from pathlib import Path

import pytest

import vornik
from conftest import IS_PYPY, InternalFailure, default_sigint, python_child, sym_matrix

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)
DATA = Path(__file__).resolve().parents[2] / "data"


def run_child(code, timeout=120):
    """Runs `code` in a fresh interpreter in the repository's root; returns
    (returncode, stdout, stderr)."""
    done = python_child(code, timeout=timeout, cwd=DATA.parent)
    return done.returncode, done.stdout, done.stderr


# --- signals --------------------------------------------------------------------

# Each search runs on pr1002 under a 30 s limit and is interrupted by a real
# SIGINT 0.3 s in; the child reports how long the run went on after the signal,
# whether the problem kept a state better than the start, and whether the same
# search then runs again.
SIGNAL_CHILD = """
import json, os, random, signal, threading, time, vornik
from vornik import LocalSearch as L, Problem as P, MoveType as M, Termination as T, Evaluation as E
ev = E.tsp_from_coord2d("data/pr1002.coord2d.txt")

def shuffled(p):
    # From a shuffled tour, so that even steepest descent is still improving
    # when the signal comes (from the file's order it is done in ~0.25 s).
    order = list(range(1002))
    random.Random(7).shuffle(order)
    p.set_state(order)
    return p

def fresh():
    return shuffled(P.array_problem(M.reverse(seed=1), ev))

def annealing(p, t):
    return L.simulated_annealing(1000, True, p, t, vornik.Cooling.geometric_cooling(0.999),
                                 vornik.IterationsPerTemp.cnst_iter_temp(1000))

def tabu(p, t):
    return L.tabu_search(True, p, t, 7)

def vns(p, t):
    q = shuffled(P.array_problem(M.multi_neighbor([M.swap(), M.reverse()]), ev))
    return L.vns(True, q, t), q

def interrupted(call):
    sent = []
    def fire():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    timer = threading.Timer(0.3, fire)
    timer.start()
    start = time.monotonic()
    try:
        call()
    except KeyboardInterrupt:
        return time.monotonic() - sent[0]
    finally:
        timer.cancel()
    # Not interrupted: say how long the run took and whether the signal went.
    return {"ran": time.monotonic() - start, "sent": bool(sent)}

report = {}
for name in ["steepest_descent", "annealing", "tabu", "vns", "robust_tabu", "ils", "greedy", "benchmark"]:
    p = fresh()
    start_value = p.eval()
    limit = T.max_sec(30)
    if name == "steepest_descent":
        s = L.steepest_descent(True, p, limit)
    elif name == "vns":
        s, p = vns(p, limit)
        start_value = p.eval()
    elif name == "annealing":
        s = annealing(p, limit)
    elif name == "robust_tabu":
        s = L.robust_tabu_search(True, p, limit, seed=1)
    elif name == "ils":
        s = L.iterated_local_search(True, p, limit, seed=1)
    elif name == "greedy":
        s = L.iterated_greedy(True, p, limit, seed=1)
    else:
        s = tabu(p, limit)
    if name == "benchmark":
        late = interrupted(lambda: vornik.benchmark([s], [p], seeds=[0, 1]))
    else:
        late = interrupted(lambda: s.run())
    s.set_termination(T.max_iterations(2))
    again = s.run(log=False) if name != "benchmark" else None
    report[name] = {
        "late": late,
        "moved": p.eval() != start_value,
        "again": again is not None and len(again) == 1,
        "runs_after": len(s.run()) >= 2,
    }
print(json.dumps(report))
"""


def test_sigint_stops_every_search_and_benchmark():
    code, out, err = run_child(SIGNAL_CHILD)
    assert code == 0, err
    import json

    report = json.loads(out.strip().splitlines()[-1])
    for name, seen in report.items():
        # Noticed while the run went on, long before its 30 s limit.
        assert isinstance(seen["late"], float) and seen["late"] < 5.0, (name, seen)
        assert seen["moved"], name
        assert seen["runs_after"], name
        if name != "benchmark":
            assert seen["again"], name


# Thousands of short runs first, each checking for signals at least once:
# PyPy's JIT then compiles whatever Python code the check calls, and compiled
# code must still run the handler of a signal that arrives later.
AFTER_MANY_RUNS_CHILD = """
import os, signal, threading, time, vornik
from vornik import LocalSearch as L, Problem as P, MoveType as M, Termination as T, Evaluation as E
ev = E.tsp_from_coord2d("data/pr1002.coord2d.txt")
p = P.array_problem(M.reverse(seed=1), ev)
short = L.simulated_annealing(1000, True, p, T.max_iterations(3000), vornik.Cooling.geometric_cooling(0.999),
                              vornik.IterationsPerTemp.cnst_iter_temp(1000))
for _ in range(2500):
    short.run(log=False)
s = L.iterated_local_search(True, p, T.max_sec(20), seed=1)
for _ in range(5):
    sent = []
    def fire():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    threading.Timer(0.2, fire).start()
    try:
        s.run()
        print("inf")  # never heard
    except KeyboardInterrupt:
        print(time.monotonic() - sent[0])
"""


# The signal is sent from another Python thread, which may meet it first;
# several rounds, since which thread does depends on timing.
def test_sigint_heard_after_thousands_of_runs():
    code, out, err = run_child(AFTER_MANY_RUNS_CHILD)
    assert code == 0, err
    lateness = out.splitlines()
    assert len(lateness) == 5 and all(float(late) < 5.0 for late in lateness), out


REPRODUCTION = """
import os, signal, threading, vornik
from vornik import LocalSearch as LS, Problem as P, MoveType as M, Termination as T, Evaluation as E
ev = E.tsp_from_coord2d("data/pr1002.coord2d.txt")
p = P.array_problem(M.reverse(seed=1), ev)
multi = P.array_problem(M.multi_neighbor([M.swap(), M.reverse()]), ev)
threading.Timer(1, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
vornik.benchmark([LS.tabu_search(True, p, T.max_sec(3), 3000)], [p, multi], seeds=[0])
"""


def test_interrupted_benchmark_ends_in_a_plain_traceback():
    code, out, err = run_child(REPRODUCTION)
    assert code != 0
    lines = err.strip().splitlines()
    assert lines[0] == "Traceback (most recent call last):", err
    assert lines[-1] == "KeyboardInterrupt", err
    assert "lost sys.stderr" not in err and "object address" not in err
    assert out == "hii\n"


# A signal that arrives while a run is failing: the child repeats, for a while
# per phase, a benchmark whose last run is refused (three tabu iterations on p,
# then a multi-neighbour problem) and an annealing run whose final progress
# report raises, while the parent sends SIGINT every few tens of milliseconds.
# A signal that lands after the run's last check is still pending when the
# failure is translated: the KeyboardInterrupt must win, with the failure as
# its context, and print as an ordinary traceback. Phase markers go to stderr,
# apart from the benchmark's marker lines on stdout.
FAILING_CHILD = """
import json, random, signal, sys, time, traceback, vornik
from vornik import LocalSearch as L, Problem as P, MoveType as M, Termination as T, Evaluation as E

try:
    E.tsp([[0.0, 1.0], []])
except BaseException as exc:
    InternalFailure = type(exc)


class Stop(Exception):
    pass


def stop(row):
    raise Stop(row)


rnd = random.Random(1)
ev = E.tsp_from_coords([(rnd.uniform(0, 1000), rnd.uniform(0, 1000)) for _ in range(150)])
p = P.array_problem(M.reverse(seed=1), ev)


def failing_benchmark():
    multi = P.array_problem(M.multi_neighbor([M.swap(1), M.reverse(1)]), ev)
    return lambda: vornik.benchmark([L.tabu_search(True, p, T.max_iterations(3), 7)], [p, multi], seeds=[0])


def stopped_by_progress():
    s = L.simulated_annealing(10, True, p, T.max_iterations(3000), vornik.Cooling.geometric_cooling(0.9),
                              vornik.IterationsPerTemp.cnst_iter_temp(100))
    return lambda: s.run(progress=stop, log=False)


def say(line):
    sys.stderr.write(line + "\\n")
    sys.stderr.flush()


# The interrupt is raised only inside the watched calls (the frame a handler
# runs in is the caller of the run, or on PyPy one below it); a signal that
# lands anywhere else, between two calls say, is counted and dropped.
elsewhere = 0


def interrupt(signum, frame):
    global elsewhere
    for f in (frame, frame and frame.f_back):
        if f is not None and f.f_code in WATCHED:
            raise KeyboardInterrupt
    elsewhere += 1


WATCHED = {failing_benchmark().__code__, stopped_by_progress().__code__, stop.__code__}
signal.signal(signal.SIGINT, interrupt)
report = {}
for phase, make in [("failure", failing_benchmark), ("progress", stopped_by_progress)]:
    seen, shown = {}, None
    say("start " + phase)
    end = time.monotonic() + PHASE_SECONDS
    while time.monotonic() < end:
        call = make()
        try:
            call()
        except KeyboardInterrupt as e:
            kind = type(e.__context__).__name__
            seen[kind] = seen.get(kind, 0) + 1
            if kind != "NoneType" and shown is None:
                shown = "".join(traceback.format_exception(type(e), e, e.__traceback__))
        except (InternalFailure, Stop):
            seen["ended"] = seen.get("ended", 0) + 1
    say("end " + phase)
    report[phase] = {"seen": seen, "shown": shown}
report["p_state"] = sorted(p.state()) == list(range(150)) and p.eval() == p.eval()
report["again"] = len(L.tabu_search(True, p, T.max_iterations(2), 7).run())
print(json.dumps(report))
"""


def test_signals_while_runs_fail_give_ordinary_tracebacks():
    import json
    import random
    import signal
    import time

    sending, margin = 1.5, 0.8  # the child's phase outlasts the signals sent in it
    code = FAILING_CHILD.replace("PHASE_SECONDS", str(sending + margin))
    # The benchmarks print a line each, tens of kilobytes in a phase: stdout
    # goes to a file, since a pipe nobody reads while signals are sent would
    # fill and stop the child. A watchdog ends a child that hangs regardless.
    with tempfile.TemporaryFile("w+") as stdout:
        child = subprocess.Popen(
            [sys.executable, "-c", code],
            cwd=DATA.parent,
            stdout=stdout,
            stderr=subprocess.PIPE,
            text=True,
            preexec_fn=default_sigint,
        )
        watchdog = threading.Timer(120, child.kill)
        watchdog.start()

        def wait_for(line):
            said = child.stderr.readline()
            assert said == line + "\n", said + child.stderr.read()

        try:
            rnd = random.Random(2)
            for phase in ("failure", "progress"):
                wait_for("start " + phase)
                start = time.monotonic()
                while time.monotonic() - start < sending:
                    time.sleep(rnd.uniform(0.02, 0.05))
                    os.kill(child.pid, signal.SIGINT)
                wait_for("end " + phase)
            _, err = child.communicate(timeout=120)
        finally:
            watchdog.cancel()
            child.kill()
            child.wait()
        stdout.seek(0)
        out = stdout.read()
    assert child.returncode == 0 and err == "", err
    report = json.loads(out.replace("hii\n", ""))
    failure = report["failure"]
    # The pending path was taken: the failure is the interrupt's context.
    assert failure["seen"].get("InternalFailure", 0) > 0, failure
    assert set(failure["seen"]) <= {"InternalFailure", "NoneType", "ended"}, failure
    shown = failure["shown"].splitlines()
    assert shown[0] == "vornik.InternalFailure: Can't use multiNeighbor in Tabu Search", shown
    assert "During handling of the above exception, another exception occurred:" in shown
    assert shown[-1] == "KeyboardInterrupt" and "Traceback (most recent call last):" in shown
    # A progress report that raises: the interrupt either stops the run first
    # or comes out of the callback itself; the callback's Stop never hides it.
    assert set(report["progress"]["seen"]) <= {"Stop", "NoneType", "ended"}, report["progress"]
    assert report["progress"]["seen"].get("ended", 0) > 0
    # The problem the interrupted runs worked on is whole and runs again.
    assert report["p_state"] and report["again"] >= 2


# --- progress and log=False ------------------------------------------------------


def tsp_problem(n=30, seed=3):
    return P.array_problem(M.reverse(seed=seed), E.tsp(sym_matrix(n, seed=seed)))


def annealing(p, t):
    return L.simulated_annealing(
        50,
        True,
        p,
        t,
        vornik.Cooling.geometric_cooling(0.99),
        vornik.IterationsPerTemp.cnst_iter_temp(200),
    )


SEARCHES = {
    "steepest_descent": lambda p, t: L.steepest_descent(True, p, t),
    "annealing": annealing,
    "tabu": lambda p, t: L.tabu_search(True, p, t, 7),
    "vns": lambda p, t: L.vns(True, p, t),
    "robust_tabu": lambda p, t: L.robust_tabu_search(True, p, t, seed=1),
    "ils": lambda p, t: L.iterated_local_search(True, p, t, seed=1),
    "iterated_greedy": lambda p, t: L.iterated_greedy(True, p, t, seed=1, temperature=1.0),
}


@pytest.mark.parametrize("name", sorted(SEARCHES))
def test_log_false_returns_the_final_row_of_the_full_log(name):
    # Deterministic searches from the same state end on the same final row;
    # annealing (unseeded acceptance) only on the row's shape.
    full_p, short_p = tsp_problem(), tsp_problem()
    limit = T.max_iterations(300)
    full = SEARCHES[name](full_p, limit).run()
    short = SEARCHES[name](short_p, limit).run(log=False)
    assert len(short) == 1 and len(short[0]) == 4
    if name != "annealing":
        assert short[0][1:] == full[-1][1:]
        assert short_p.eval() == full_p.eval()
    assert SEARCHES[name](tsp_problem(), limit).run(log=True)[0][3] == 0


def test_benchmark_log_false_keeps_the_layout_and_final_rows():
    p = tsp_problem()
    searches = [
        SEARCHES["steepest_descent"](p, T.always_true()),
        SEARCHES["tabu"](p, T.max_iterations(40)),
    ]
    full = vornik.benchmark(searches, [p], seeds=[1, 2])
    short = vornik.benchmark(searches, [p], seeds=[1, 2], log=False)
    assert [[[len(r) for r in seeds] for seeds in probs] for probs in short] == [[[1, 1]], [[1, 1]]]
    for a in range(2):
        for s in range(2):
            assert short[a][0][s][0][1:] == full[a][0][s][-1][1:]


def test_progress_hears_rows_and_the_final_row():
    seen = []
    p = P.array_problem(M.reverse(seed=1), E.tsp_from_coord2d(str(DATA / "pr1002.coord2d.txt")))
    s = L.tabu_search(True, p, T.max_sec(2), 7)
    rows = s.run(progress=seen.append)
    # About every half second, then once with the final row.
    assert 3 <= len(seen) <= 6, seen
    assert seen[-1] == rows[-1]
    for row in seen:
        assert type(row) is tuple and [type(x) for x in row] == [int, float, float, int]
    elapsed = [row[0] for row in seen]
    assert elapsed == sorted(elapsed)
    assert all(row[1] <= row[2] or row[2] != row[2] for row in seen[:-1])


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_a_long_run_without_a_log_stays_small():
    """Annealing that keeps accepting writes about a million rows a second when it
    logs (32 bytes each in the run, far more once converted); without a log its
    memory stays flat. The progress callback samples the process's resident
    memory inside the run, every half second."""
    p = tsp_problem(30)
    s = L.simulated_annealing(
        1000,
        True,
        p,
        T.max_sec(3),
        vornik.Cooling.geometric_cooling(0.999),
        vornik.IterationsPerTemp.cnst_iter_temp(1000),
    )
    s.run(log=False)  # the first run's one-off allocations
    samples = [resident_bytes()]
    rows = s.run(log=False, progress=lambda row: samples.append(resident_bytes()))
    assert len(rows) == 1 and rows[0][3] > 10**5
    assert len(samples) >= 4, samples  # about six reports in three seconds, and the final one
    # A run that kept its rows would have grown by tens of megabytes.
    assert max(samples) - samples[0] < (8 if IS_PYPY else 4) << 20, samples


@pytest.mark.parametrize("name", sorted(SEARCHES))
def test_progress_hears_the_final_row_of_a_short_run(name):
    seen = []
    rows = SEARCHES[name](tsp_problem(), T.max_iterations(5)).run(progress=seen.append, log=False)
    assert seen == rows


class Stop(Exception):
    pass


@pytest.mark.parametrize("name", sorted(SEARCHES))
def test_progress_that_raises_stops_the_run_and_breaks_nothing(name):
    p = tsp_problem(60)
    start = p.eval()
    s = SEARCHES[name](
        p, T.always_true() if name in ("steepest_descent", "vns") else T.max_iterations(10**9)
    )
    calls = []

    def progress(row):
        calls.append(row)
        raise Stop(row)

    if name in ("steepest_descent", "vns"):
        # These end at a local optimum: the final-row call is the one that raises.
        with pytest.raises(Stop):
            s.run(progress=progress)
    else:
        # Stopped by the half-second report, long before the limit.
        with pytest.raises(Stop):
            s.run(progress=progress)
        assert calls[0][3] < 10**9
    assert len(calls) == 1
    # The state reached is kept and everything still works.
    assert p.eval() < start or name in ("annealing", "robust_tabu")
    s.set_termination(T.max_iterations(3))
    assert len(s.run()) >= 2


def test_progress_callback_reentering_the_run_is_refused_and_breaks_nothing():
    p = tsp_problem(40)
    s = L.tabu_search(True, p, T.max_iterations(5), 7)
    refused = []

    def progress(row):
        for call in (p.eval, s.reset, lambda: vornik.benchmark([s], [p], runs=1)):
            try:
                call()
            except InternalFailure as e:
                refused.append(str(e))

    s.run(progress=progress)
    assert refused == ["object is already in use by this operation"] * 3
    assert len(s.run()) >= 2 and p.eval() == p.eval()


def test_progress_may_use_other_objects():
    other = tsp_problem(12, seed=5)
    values = []
    s = L.tabu_search(True, tsp_problem(), T.max_iterations(5), 7)
    s.run(
        progress=lambda row: values.append(
            L.steepest_descent(True, other, T.always_true()).run()[-1][1]
        )
    )
    assert len(values) == 1


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: s.run(True), "LocalSearch.run() takes no arguments (1 given)"),
        (lambda s: s.run(log=1), "argument 'log': 'int' object cannot be converted to a boolean"),
        (lambda s: s.run(progress=3), "argument 'progress': 'int' object is not callable"),
        (lambda s: s.run(logs=True), "LocalSearch.run() got an unexpected keyword argument 'logs'"),
        (
            lambda s: vornik.benchmark([s], [], None, None, None, True),
            "benchmark() takes from 2 to 5 positional arguments but 6 were given",
        ),
        (
            lambda s: vornik.benchmark([s], [], log="yes"),
            "argument 'log': 'str' object cannot be converted to a boolean",
        ),
    ],
)
def test_keyword_only_arguments_are_checked(call, message):
    s = L.steepest_descent(True, tsp_problem(), T.always_true())
    with pytest.raises(TypeError) as info:
        call(s)
    if not (IS_PYPY and "takes no arguments" in message):  # the interpreter's own text
        assert str(info.value) == message


def test_none_means_the_defaults():
    p = tsp_problem()
    rows = L.steepest_descent(True, p, T.max_iterations(3)).run(log=None, progress=None)
    assert len(rows) == 5


# A signal in the first moments of a process's first run: a run's set-up once
# ran Python code, and the exception the signal handler raised there was
# cleared, so the run went on to its limit. Each child sends itself one SIGALRM
# (whose handler raises KeyboardInterrupt) a little after the first call
# begins; a run that is heard ends long before its 20 s limit, with a
# traceback that ends where the child was.
FIRST_RUN_CHILD = """
import signal, sys, time, traceback, vornik
from vornik import LocalSearch as L, Problem as P, MoveType as M, Termination as T, Evaluation as E
delay = float(sys.argv[1])
p = P.array_problem(M.reverse(seed=1), E.tsp([[abs(i - j) for j in range(60)] for i in range(60)]))
s = L.simulated_annealing(10**9, True, p, T.max_sec(20), vornik.Cooling.geometric_cooling(0.999999),
                          vornik.IterationsPerTemp.cnst_iter_temp(10**9))
signal.signal(signal.SIGALRM, signal.default_int_handler)
start = time.monotonic()
try:
    signal.setitimer(signal.ITIMER_REAL, delay)
    s.run(log=False)
    print("lost")
except KeyboardInterrupt as exc:
    last = traceback.extract_tb(exc.__traceback__)[-1]
    print(time.monotonic() - start, last.name, last.lineno)
"""


@pytest.mark.parametrize("delay_us", [30, 100, 200, 300, 500, 700, 1000, 1500, 2000, 3000, 5000])
def test_sigint_in_the_first_run_of_a_process_is_heard(delay_us):
    done = python_child(FIRST_RUN_CHILD, delay_us / 1e6)
    assert done.returncode == 0, done.stderr
    heard = done.stdout.split()
    assert heard[0] != "lost" and float(heard[0]) < 5.0, heard
    # The traceback ends in this script (where the signal was heard), not in
    # a helper of the module's (whose code would start at line 1).
    lines = textwrap.dedent(FIRST_RUN_CHILD).splitlines()
    assert heard[1] == "<module>" and lines[int(heard[2]) - 1].strip(), heard
