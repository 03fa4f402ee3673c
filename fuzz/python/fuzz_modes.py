"""The API fuzzer's other modes (fuzz_api.py --mode ...):

signals  the usual random walk while a thread sends SIGINT to the process at
         random moments. Oracle: a Ctrl-C that arrives during a call is
         raised by that call within BOUND seconds (or, outside calls, heard by
         the handler within BOUND), never lost, never replaced by another
         exception, never a crash; afterwards every object still answers and
         nothing sound is broken. Every few cases a fresh process is
         interrupted within the first milliseconds of its first run.
memory   repeats one random call of a random case (10^5 times, fewer for slow
         calls) and checks that resident memory stays flat.
threads  eight threads sharing problems, searches and evaluations
         (thread_stress.py), benchmark included while others call
         set_problem and set_state.
"""

import faulthandler
import gc
import os
import random
import signal
import subprocess
import sys
import threading
import time

BOUND = 2.0  # seconds within which a Ctrl-C must be raised


def _internal(frame):
    """True in the interpreter's own Python code (the import machinery, its
    weak-reference callbacks and destructors, which a collection may run
    anywhere): an exception raised there can only be printed, whoever made
    the call."""
    # a signal handled while the handler itself runs: where that one ran
    while frame is not None and frame.f_code is SignalWatch.handler.__code__:
        frame = frame.f_back
    if frame is None:
        return False
    name = frame.f_code.co_filename
    return (
        "importlib" in name
        or name.startswith("<frozen")
        # the weak sets' and weak dictionaries' own callbacks
        or os.path.basename(name) in ("_weakrefset.py", "weakref.py")
        or frame.f_code.co_name in ("cb", "__del__")
    )


class SignalWatch:
    """SIGINT at random moments, and the record of where each one landed.

    The handler raises KeyboardInterrupt only while a call into the module
    is open (so the harness's own bookkeeping is never cut); outside calls it
    only notes when it ran."""

    def __init__(self, rng):
        self.rng = rng
        self.open = False
        self.raised = None  # the KeyboardInterrupt the handler raised in this call
        self.sent_at = None
        # a plain flag: a handler that took a lock could deadlock with a
        # second signal handled while it holds it
        self.heard = False
        self.late = []  # texts of signals heard after BOUND
        self.stop = threading.Event()
        self.counts = {"sent": 0, "raised": 0, "heard outside a call": 0}
        self.main = threading.main_thread().ident

    def handler(self, signum, frame):
        now = time.monotonic()
        sent = self.sent_at
        self.sent_at = None
        self.heard = True
        if sent is not None and now - sent > BOUND:
            self.late.append(f"SIGINT heard {now - sent:.2f} s after it was sent")
        if self.open and self.raised is None and not _internal(frame):
            self.counts["raised"] += 1
            self.raised = KeyboardInterrupt()
            self.raised_at = now
            self.raised_in = f"{frame.f_code.co_name}" if frame is not None else "?"
            raise self.raised
        self.counts["heard outside a call"] += 1

    def call(self, func, args, kwargs):
        """(ok, result or exception, what is wrong or None). A Ctrl-C raised
        just after the call returned counts as raised by the call (a later
        bytecode, as the rule allows)."""
        self.raised = None
        if self.rng.random() < 0.3:
            # a SIGALRM (handled like SIGINT) within the call's first 2 ms
            signal.setitimer(signal.ITIMER_REAL, self.rng.uniform(0.00002, 0.002))
        try:
            self.open = True
            try:
                outcome = (True, func(*args, **kwargs))
            except BaseException as exc:  # noqa: B036 - judged by the caller
                outcome = (False, exc)
            self.open = False
        except KeyboardInterrupt as exc:
            self.open = False
            outcome = (False, exc)
        raised, self.raised = self.raised, None
        return outcome + (self.judge(raised, outcome),)

    def judge(self, raised, outcome):
        if self.late:
            text, self.late = self.late[0], []
            return text
        if raised is None:
            return None
        ok, value = outcome
        if ok:
            return (
                f"a KeyboardInterrupt raised inside the call (in {self.raised_in}) was lost: "
                "the call returned"
            )
        if isinstance(value, KeyboardInterrupt):
            waited = time.monotonic() - self.raised_at
            if waited > BOUND:
                return f"KeyboardInterrupt raised {waited:.2f} s after the handler ran"
            return None
        return (
            f"a KeyboardInterrupt raised inside the call (in {self.raised_in}) was replaced "
            f"by {value!r}"
        )

    def sender(self):
        rng = random.Random(self.rng.random())
        while not self.stop.wait(rng.uniform(0.002, 0.05)):
            if self.sent_at is not None:
                continue
            self.heard = False
            self.sent_at = time.monotonic()
            self.counts["sent"] += 1
            if hasattr(signal, "pthread_kill") and rng.random() < 0.5:
                signal.pthread_kill(self.main, signal.SIGINT)
            else:
                os.kill(os.getpid(), signal.SIGINT)
            limit = time.monotonic() + BOUND + 3
            while not self.heard and time.monotonic() < limit:
                time.sleep(0.001)
            if not self.heard:
                # the main thread holds the interpreter lock or lost the signal
                sent, self.sent_at = self.sent_at, None
                if sent is not None:
                    self.late.append(f"SIGINT not heard within {BOUND + 3:.0f} s")


FIRST_RUN = r"""
import os, signal, sys, time
import vornik
delay = float(sys.argv[1])
d = [[abs(i - j) * 1.0 for j in range(9)] for i in range(9)]
p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), vornik.Evaluation.tsp(d))
s = vornik.LocalSearch.simulated_annealing(
    100, True, p, vornik.Termination.max_sec(3),
    vornik.Cooling.geometric_cooling(0.999999), vornik.IterationsPerTemp.cnst_iter_temp(1000))
signal.signal(signal.SIGALRM, signal.default_int_handler)
start = time.monotonic()
signal.setitimer(signal.ITIMER_REAL, delay)
try:
    s.run(log=False)
    print("lost", time.monotonic() - start)
except KeyboardInterrupt:
    print("heard", time.monotonic() - start)
p.eval(); s.run  # still usable
"""


def first_run_trial(rng):
    """A fresh process whose first run is interrupted 0 to 5 ms in: the
    interrupt must be raised within BOUND. Returns (outcome, text)."""
    delay = rng.uniform(0.00005, 0.005)
    try:
        done = subprocess.run(
            [sys.executable, "-c", FIRST_RUN, str(delay)],
            capture_output=True,
            text=True,
            timeout=30,
        )
    except subprocess.TimeoutExpired:
        return "hang", f"first run interrupted at {delay * 1000:.2f} ms hung"
    words = done.stdout.split()
    if done.returncode != 0 or len(words) != 2:
        return "failed", f"first-run process exited {done.returncode}: {done.stderr[-300:]!r}"
    if words[0] == "lost":
        return "lost", f"Ctrl-C {delay * 1000:.2f} ms into the first run was lost"
    if float(words[1]) > delay + BOUND:
        return "late", f"Ctrl-C {delay * 1000:.2f} ms into the first run heard at {words[1]} s"
    return "heard", None


def run_signals(fuzzer, seconds, start=0, progress=None, case_timeout=None, first_runs=True):
    """The random walk under random SIGINTs. first_runs: every tenth case
    also interrupts a fresh process's first run."""
    rng = random.Random(fuzzer.seed * 7919 + start)
    watch = SignalWatch(rng)
    fuzzer.signals = watch
    previous = signal.signal(signal.SIGINT, watch.handler)
    previous_alarm = signal.signal(signal.SIGALRM, watch.handler)
    sender = threading.Thread(target=watch.sender, daemon=True)
    sender.start()
    trials = {}
    deadline = time.monotonic() + seconds
    case = start
    try:
        while time.monotonic() < deadline and len(fuzzer.findings) < fuzzer.max_findings:
            fuzzer.run(cases=1, start=case, progress=progress, case_timeout=case_timeout)
            if first_runs and case % 10 == 9:
                outcome, text = first_run_trial(rng)
                trials[outcome] = trials.get(outcome, 0) + 1
                fuzzer.calls += 1
                if outcome == "lost" and not fuzzer.options.strict_first_run:
                    text = None  # with the option off: counted as "first run lost"
                if text:
                    fuzzer.findings.append(
                        {"seed": fuzzer.seed, "case": case, "call": "first run", "problem": text}
                    )
            case += 1
    finally:
        watch.stop.set()
        sender.join(BOUND + 5)
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGINT, previous)
        signal.signal(signal.SIGALRM, previous_alarm)
        fuzzer.signals = None
    fuzzer.outcomes.update({f"signals {k}": v for k, v in watch.counts.items()})
    fuzzer.outcomes.update({f"first run {k}": v for k, v in trials.items()})
    return fuzzer


# --------------------------------------------------------------------------
# memory


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class Recorder:
    """Collects the calls a case makes, to pick one to repeat. A run is
    bounded by what its search held when it was made; the case may have
    given the search another criterion or problem since (always_true, say),
    so a run is kept only when the harness would still run that search."""

    def __init__(self, world_cls):
        self.recorded = []  # (call, world, receiver)
        self.world_cls = world_cls
        self.original = world_cls.invoke

    @property
    def calls(self):
        return [
            call
            for call, world, receiver in self.recorded
            if not call.qualname.endswith(".run")
            or (hasattr(receiver, "terms") and world.runnable(receiver))
        ]

    def __enter__(self):
        recorder = self

        def invoke(world, call, *args, **kwargs):
            outcome = recorder.original(world, call, *args, **kwargs)
            recorder.recorded.append((call, world, kwargs.get("receiver")))
            return outcome

        self.world_cls.invoke = invoke
        return self

    def __exit__(self, *exc):
        self.world_cls.invoke = self.original


# Calls that are not repeated: their cost grows with what they are given
# (benchmark, big trees), or they read files that the case removes.
NOT_REPEATED = ("Evaluation.tsp_from", "Evaluation.qap_from", "benchmark")


def run_memory(fuzzer, seconds, start=0, repeats=100_000, allowance=None, progress=None):
    """Repeats one random call of each case; a finding when resident memory
    grows by more than the allowance between the first tenth of the repeats
    and the end."""
    # the classes of the module the fuzzer comes from (__main__ when
    # fuzz_api.py runs as a script)
    harness = sys.modules[type(fuzzer).__module__]
    World, QuietStdout = harness.World, harness.QuietStdout

    is_pypy = sys.implementation.name == "pypy"
    if allowance is None:
        allowance = (32 if is_pypy else 16) * 2**20
    rng = random.Random(fuzzer.seed * 104729 + start)
    deadline = time.monotonic() + seconds
    case = start
    fuzzer.outcomes.setdefault("memory loops", 0)
    with QuietStdout():
        while time.monotonic() < deadline and len(fuzzer.findings) < fuzzer.max_findings:
            if progress is not None:
                progress(case)
            with Recorder(World) as rec:
                fuzzer.run(cases=1, start=case)
            calls = [c for c in rec.calls if not c.qualname.startswith(NOT_REPEATED)]
            case += 1
            if not calls:
                continue
            call = rng.choice(calls)
            loop_repeats(fuzzer, call, repeats, allowance, case - 1, is_pypy, deadline)
            gc.collect()
    return fuzzer


def loop_repeats(fuzzer, call, repeats, allowance, case, is_pypy, deadline):
    def once():
        try:
            call.func(*call.args, **call.kwargs)
            return "ok"
        except KeyboardInterrupt:
            raise
        except BaseException as exc:  # noqa: B036 - the outcome is only counted
            return type(exc).__name__

    # a loop is at most about a minute: past three, the call hangs
    faulthandler.dump_traceback_later(180, exit=True)
    try:
        loop_calls(fuzzer, call, once, repeats, allowance, case, is_pypy, deadline)
    finally:
        faulthandler.cancel_dump_traceback_later()


def loop_calls(fuzzer, call, once, repeats, allowance, case, is_pypy, deadline):
    started = time.monotonic()
    once()
    took = time.monotonic() - started
    # at most about 20 s per loop (and not past the deadline), at least 10^4 calls
    budget = max(1.0, min(20.0, deadline - time.monotonic()))
    n = int(min(repeats, max(10_000, budget / max(took, 1e-7))))
    warm_min = min(1000, n // 10)
    if took * n > 60:
        return
    warm = max(n // 10, warm_min)
    outcomes = {}
    base = None
    for k in range(n):
        if k == warm:
            gc.collect()
            base = rss_bytes()
        outcome = once()
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        if is_pypy and k % 100 == 99:
            gc.collect()
    gc.collect()
    grown = rss_bytes() - base if base is not None else 0
    fuzzer.calls += n
    fuzzer.outcomes["memory loops"] += 1
    fuzzer.outcomes["memory loop calls"] = fuzzer.outcomes.get("memory loop calls", 0) + n
    if grown > allowance:
        fuzzer.findings.append(
            {
                "seed": fuzzer.seed,
                "case": case,
                "call": str(call),
                "problem": f"resident memory grew by {grown / 2**20:.1f} MB over {n - warm} "
                f"repeats (outcomes {outcomes})",
            }
        )
