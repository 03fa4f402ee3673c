"""Readers and other long native work under blocking files and Ctrl-C: a FIFO
without a writer hears SIGINT, a FIFO fed by another thread of the process is
read (the interpreter lock is let go while the reader waits), an endless file
ends in a ValueError or hears SIGINT, a table too large for the process's
memory limit is refused with its size, and greedy tours, pickling and table
building stop at a signal instead of at their end.

Signals go to a child interpreter, so that a late one cannot hit pytest; each
child bounds its own waits, and a watchdog thread that opens the FIFO for
writing (or the parent's timeout) ends a reader that never hears."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import vornik
from conftest import IS_PYPY, python_child

E = vornik.Evaluation

# A small valid file for every reader, and a line that it reads as nothing
# (blank, or a comment where blank lines are errors), repeated forever by an
# endless feed.
READERS = {
    "E.tsp_from_dist_matrix": ("0 1\n1 0\n", ""),
    "E.tsp_from_coord2d": ("0 0\n3 4\n", ""),
    "E.tsp_from_dms": ("51 30 0 N 0 7 0 W\n48 8 14 N 11 34 31 E\n", "#"),
    "E.tsp_from_tsplib": (
        "TYPE: TSP\nDIMENSION: 2\nEDGE_WEIGHT_TYPE: EUC_2D\nNODE_COORD_SECTION\n1 0 0\n2 3 4\n",
        "",
    ),
    "E.qap_from_qaplib": ("2\n0 1\n1 0\n0 2\n2 0\n", ""),
    "vornik.read_tsplib_tour": ("TYPE: TOUR\nDIMENSION: 2\nTOUR_SECTION\n1\n2\n-1\n", ""),
    "vornik.read_qaplib_solution": ("2 4\n1 2\n", ""),
}
# Every writer, given a path and what it writes.
WRITERS = {
    "vornik.write_tsplib_tour": "[0, 1]",
    "vornik.write_qaplib_solution": "[0, 1], 4.0",
}

# A shell that sends SIGINT to the child after a moment: the signal comes from
# outside, whatever the child's threads and its interpreter lock are doing.
PRELUDE = """
import json, os, signal, subprocess, sys, threading, time, vornik
E = vornik.Evaluation
# Helpers keep no pipe of the child open, so that its end is not waited for.
QUIET = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def sigint_in(seconds):
    subprocess.Popen(["sh", "-c", f"sleep {seconds}; kill -INT {os.getpid()}"], **QUIET)

def heard(call, seconds=0.3):
    # Seconds from the signal to the KeyboardInterrupt, or None when the call
    # returned without it.
    sigint_in(seconds)
    sent = time.monotonic() + seconds
    try:
        call()
    except KeyboardInterrupt:
        return time.monotonic() - sent
    try:
        time.sleep(30)  # the signal, if it has not come yet
    except KeyboardInterrupt:
        pass
    return None
"""


def run_child(code, timeout=120):
    done = python_child(PRELUDE + textwrap.dedent(code), timeout=timeout)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "fifo"
    os.mkfifo(path)
    return str(path)


@pytest.mark.parametrize("reader", READERS)
def test_a_fifo_without_a_writer_hears_sigint(reader, fifo):
    # Before any byte comes, open() waits in the kernel: Ctrl-C must end the
    # wait. A watchdog (a shell: it needs no interpreter lock) opens the FIFO
    # after 10 s so that a reader deaf to the signal returns (and the test
    # fails) instead of hanging.
    late = run_child(f"""
        subprocess.Popen(["sh", "-c", 'sleep 10; exec 3<>"$0"', {fifo!r}], **QUIET)
        print(json.dumps(heard(lambda: {reader}({fifo!r}))))
        """)
    assert late is not None and late < 5


@pytest.mark.parametrize("writer", WRITERS)
def test_a_fifo_without_a_reader_hears_sigint_when_written(writer, fifo):
    # Opening a FIFO for writing waits for a reader; the watchdog reads it
    # after 10 s, so that a writer deaf to the signal returns (and fails).
    late = run_child(f"""
        subprocess.Popen(["sh", "-c", 'sleep 10; cat "$0" >/dev/null', {fifo!r}], **QUIET)
        print(json.dumps(heard(lambda: {writer}({fifo!r}, {WRITERS[writer]}))))
        """)
    assert late is not None and late < 5


@pytest.mark.parametrize("reader", READERS)
def test_a_fifo_fed_by_another_thread_is_read(reader, fifo, tmp_path):
    # The feeding thread needs the interpreter lock to write: a reader that
    # keeps it while it waits deadlocks (ended after 10 s by faulthandler).
    content = READERS[reader][0]
    regular = tmp_path / "regular.txt"
    regular.write_text(content)
    same = run_child(f"""
        import faulthandler, pickle
        faulthandler.dump_traceback_later(10, exit=True)
        def feed():
            with open({fifo!r}, "w") as f:
                for line in {content!r}.splitlines(keepends=True):
                    f.write(line)
                    f.flush()
                    time.sleep(0.01)
        threading.Thread(target=feed).start()
        fed = {reader}({fifo!r})
        print(json.dumps(pickle.dumps(fed) == pickle.dumps({reader}({str(regular)!r}))))
        """)
    assert same


@pytest.mark.parametrize("reader", READERS)
def test_an_endless_feed_hears_sigint(reader):
    # Lines that hold nothing, forever, from a pipe: the reader never ends by
    # itself and must hear Ctrl-C while it reads. The feed stops after 10 s,
    # so that a deaf reader returns (and the test fails).
    filler = READERS[reader][1]
    late = run_child(f"""
        feed = subprocess.Popen(
            ["timeout", "10", "yes", {filler!r}], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL
        )
        path = f"/proc/self/fd/{{feed.stdout.fileno()}}"
        late = heard(lambda: {reader}(path))
        feed.terminate()
        print(json.dumps(late))
        """)
    assert late is not None and late < 5


@pytest.mark.parametrize("reader", READERS)
def test_one_endless_line_is_a_value_error_naming_the_file_and_line(reader):
    # /dev/zero is one line without end. The child's address space is capped
    # (2 GB above what it uses) so that a reader without a bound fails quickly
    # with MemoryError instead of taking the machine's memory.
    outcome = run_child(f"""
        import resource
        page = os.sysconf("SC_PAGE_SIZE")
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * page
        resource.setrlimit(resource.RLIMIT_AS, (used + (2 << 30), resource.RLIM_INFINITY))
        try:
            {reader}("/dev/zero")
            print(json.dumps(["returned", ""]))
        except BaseException as exc:
            print(json.dumps([type(exc).__name__, str(exc)]))
        """)
    assert outcome == [
        "ValueError",
        "/dev/zero, line 1: a line longer than 67108864 bytes (64 MiB), far longer than any "
        "data file's lines",
    ]


def test_long_lines_of_real_size_are_read(tmp_path):
    # The bound is far above real files: a QAPLIB matrix of 1000 x 1000 on
    # one 3 MB line reads like the same numbers one row per line.
    n = 1000
    row = lambda p: " ".join(str(10 + (p * q) % 89) for q in range(n))
    one_line = tmp_path / "one_line.dat"
    one_line.write_text(
        f"{n}\n" + " ".join(row(p) for p in range(n)) + "\n" + "\n".join(map(row, range(n)))
    )
    rows = tmp_path / "rows.dat"
    rows.write_text(
        f"{n}\n" + "\n".join(map(row, range(n))) + "\n\n" + "\n".join(map(row, range(n)))
    )
    assert len(one_line.read_text().splitlines()[1]) > 2_900_000
    state = list(range(n))[::-1]
    value = lambda path: vornik.Problem.array_problem(
        vornik.MoveType.swap(seed=1), E.qap_from_qaplib(str(path))
    )
    a, b = value(one_line), value(rows)
    a.set_state(state)
    b.set_state(state)
    assert a.eval() == b.eval()


def test_a_table_beyond_the_address_space_limit_is_refused_with_its_size(tmp_path):
    # 20,000 cities need a 3.2 GB table; with 1 GB of address space left the
    # file's table is refused by name and size, not a bare MemoryError.
    n = 20000
    path = tmp_path / "capped.tsp"
    path.write_text(
        f"TYPE: TSP\nDIMENSION: {n}\nEDGE_WEIGHT_TYPE: EUC_2D\nNODE_COORD_SECTION\n"
        + "".join(f"{k} {k % 1000} {k // 1000}\n" for k in range(1, n + 1))
    )
    outcome = run_child(f"""
        import resource
        page = os.sysconf("SC_PAGE_SIZE")
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * page
        resource.setrlimit(resource.RLIMIT_AS, (used + (1 << 30), resource.RLIM_INFINITY))
        try:
            E.tsp_from_tsplib({str(path)!r}, points=False)
            print(json.dumps(["returned", ""]))
        except BaseException as exc:
            print(json.dumps([type(exc).__name__, str(exc)]))
        """)
    kind, message = outcome
    assert kind == "ValueError", outcome
    assert message.startswith(f"{path}: 20000 cities need a 3.2 GB distance matrix, more than ")
    assert "(RLIMIT_AS)" in message and "20000 x 20000 city pairs" in message


def test_a_long_greedy_tour_hears_sigint():
    # GEO points are matched over every pair: 24,000 of them take tens of
    # seconds, and Ctrl-C must end that at once rather than at the end.
    late = run_child("""
        import random
        r = random.Random(3)
        points = [[r.uniform(-80, 80), r.uniform(-179, 179)] for _ in range(24000)]
        ev = E.tsp_from_coords(points, "GEO")
        print(json.dumps(heard(ev.greedy_tour, 0.5)))
        """)
    assert late is not None and late < 5


# A signal made pending by a call that does not run handlers (libc's kill
# through ctypes) just before the work, inside one built-in call chain: the
# handler runs at the work's first interruption point, so the work's result
# never reaches the deque; without points it runs once the whole chain is done.
PENDING = """
import collections, ctypes, itertools, pickle, random
class Stop(Exception):
    pass
def handler(*args):
    raise Stop
signal.signal(signal.SIGUSR1, handler)
kill = ctypes.CDLL(None).kill

def stopped_inside(work, argument):
    got = collections.deque()
    try:
        got.extend(itertools.chain(map(kill, [os.getpid()], [signal.SIGUSR1]), map(work, [argument])))
    except Stop:
        pass
    return len(got) == 1

r = random.Random(5)
points = [[r.uniform(0, 1000), r.uniform(0, 1000)] for _ in range(400)]
table = [[((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2) ** 0.5 for b in points] for a in points]
ev = E.tsp(table)
saved = pickle.dumps(ev)
problem = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), ev)
"""


@pytest.mark.skipif(IS_PYPY, reason="PyPy runs signal handlers between built-in calls too")
@pytest.mark.parametrize(
    "work, argument",
    [
        ("E.greedy_tour", "ev"),
        ("E.__reduce__", "ev"),
        ("vornik.Problem.__reduce__", "problem"),
        ("pickle.loads", "saved"),
        ("pickle.loads", "pickle.dumps(problem)"),
        ("E.tsp_from_coord2d", "coord2d"),
        ("E.tsp_from_tsplib", "tsplib"),
    ],
)
def test_long_native_work_stops_at_a_pending_signal(work, argument, tmp_path):
    coord2d = tmp_path / "points.txt"
    coord2d.write_text("".join(f"{k % 37} {k // 37}\n" for k in range(400)))
    tsplib = tmp_path / "points.tsp"
    tsplib.write_text(
        "TYPE: TSP\nDIMENSION: 400\nEDGE_WEIGHT_TYPE: EUC_2D\nNODE_COORD_SECTION\n"
        + "".join(f"{k + 1} {k % 37} {k // 37}\n" for k in range(400))
    )
    inside = run_child(PENDING + f"""
coord2d, tsplib = {str(coord2d)!r}, {str(tsplib)!r}
print(json.dumps(stopped_inside({work}, {argument})))
""")
    assert inside
