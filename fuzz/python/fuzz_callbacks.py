"""Randomised run over Evaluation.custom's callbacks, the surface fuzz_api.py
only reaches with a well-behaved objective.

Each case builds a custom evaluation of a random size (0 to 9) whose value
(and, half the time, delta) callback follows a random script: on each call
it may return a proper value, raise (an Exception or a BaseException), return
something that is no real number (or an object whose __float__ raises),
call back into its own problem or evaluation (eval, state, set_state, run of
its own search, pickling, a run of another problem sharing the evaluation),
keep the state view or a buffer of it, try to write it, index it out of
range, run a garbage collection, drop the harness's last references to the
problem, the search and the evaluation, send itself SIGINT, or start a thread
that uses the same objects. The callables are Python functions, instances of
a module-level class (so that the evaluation pickles), or ctypes and cffi
function pointers wrapping them (native callbacks that take the lock
themselves).

Rules checked after every call (run, eval, benchmark, pickling, deepcopy):
it returns normally, or raises the very exception a callback raised, the
TypeError of a non-number, KeyboardInterrupt, or the documented refusals of
a re-entry (the internal failure "already in use", RuntimeError for another
thread's object); never SystemError or another internal failure, never a
crash (the process dies), never a hang (faulthandler ends a case after
--case-timeout seconds). Afterwards the problem's state and best state are
permutations, eval() under a well-behaved script agrees with the objective
on the state, and the search runs again; every kept view refuses with
ValueError while every kept buffer still holds a permutation. Under CPython
the callables' reference counts are back where they started once the case's
objects are gone.

    python fuzz_callbacks.py --seed 1 --seconds 600 [--threads] [--sigint]
"""

import argparse
import copy
import ctypes
import faulthandler
import gc
import json
import os
import pickle
import random
import signal
import sys
import threading
import time
import warnings

import vornik
from move_model import apply_move

IS_PYPY = sys.implementation.name == "pypy"
try:
    import cffi

    FFI = cffi.FFI()
except ImportError:  # pragma: no cover
    FFI = None
try:
    import numpy as np
except ImportError:  # pragma: no cover - PyPy has no numpy here
    np = None

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)


def _internal_failure_type():
    try:
        E.tsp([[0.0, 1.0], []])
    except BaseException as exc:  # noqa: B036
        return type(exc)
    raise AssertionError("expected an internal failure")


InternalFailure = _internal_failure_type()


class HostileError(Exception):
    pass


class HostileBase(BaseException):
    pass


class BadFloat:
    def __init__(self, ctx):
        self.exc = HostileError("hostile __float__")
        ctx.raised.append(self.exc)

    def __float__(self):
        raise self.exc


class Indexed:
    def __index__(self):
        return 7


class Finding(Exception):
    pass


BEHAVIOURS = (
    ("ok", 40),
    ("raise", 3),
    ("raise_base", 1),
    ("nonnum", 2),
    ("badfloat", 1),
    ("odd_number", 3),
    ("eval_own", 2),
    ("state_own", 2),
    ("set_state_own", 1),
    ("run_own", 1),
    ("pickle_own", 1),
    ("run_sibling", 2),
    ("keep_view", 3),
    ("keep_buffer", 3),
    ("write_view", 1),
    ("index_view", 2),
    ("gc", 2),
    ("drop", 1),
    ("sigint", 1),
    ("thread", 1),
)
NAMES = [b for b, _ in BEHAVIOURS]
WEIGHTS = [w for _, w in BEHAVIOURS]


class Context:
    """What the callbacks may reach: the case's objects, its kept views."""

    def __init__(self, rng, n, p_hostile):
        self.rng = rng
        self.n = n
        self.p_hostile = p_hostile
        self.benign = False
        self.problem = None
        self.search = None
        self.evaluation = None
        self.sibling = None  # a search over another problem sharing the evaluation
        self.views = []
        self.buffers = []
        self.raised = []  # exceptions the callbacks raised on purpose
        self.nonnumbers = 0
        self.sigints = 0
        self.threads = []
        self.depth = 0
        self.calls = 0


CONTEXTS = {}  # case number -> Context; the picklable callables look theirs up


def objective(state):
    return float(sum((k + 1) * x for k, x in enumerate(state)) % 89)


def objective_delta(state, kind, i, j):
    after = apply_move(list(state), kind, i, j)
    return objective(after) - objective(state)


class Script:
    """A module-level callable (so that an evaluation over it pickles)."""

    def __init__(self, case, role):
        self.case = case
        self.role = role

    def __getstate__(self):
        return {"case": self.case, "role": self.role}

    def __setstate__(self, d):
        self.__dict__.update(d)

    def __call__(self, state, *move):
        ctx = CONTEXTS.get(self.case)
        if ctx is None or ctx.benign or ctx.depth > 0:
            return self.proper(state, move)
        ctx.calls += 1
        if ctx.rng.random() >= ctx.p_hostile:
            return self.proper(state, move)
        behaviour = ctx.rng.choices(NAMES, WEIGHTS)[0]
        ctx.depth += 1
        try:
            return act(ctx, behaviour, state, move, self)
        finally:
            ctx.depth -= 1

    def proper(self, state, move):
        if self.role == "value" or not move:
            return objective(state)
        return objective(apply_move(state, *move)) - objective(state)


def refusal_ok(exc):
    if isinstance(exc, InternalFailure):
        return "already in use" in str(exc)
    if isinstance(exc, RuntimeError):
        return "in use by another thread" in str(exc)
    return False


def act(ctx, behaviour, state, move, script):
    rng = ctx.rng
    if behaviour == "raise":
        exc = HostileError(f"raised in {script.role}")
        ctx.raised.append(exc)
        raise exc
    if behaviour == "raise_base":
        exc = HostileBase(f"base raised in {script.role}")
        ctx.raised.append(exc)
        raise exc
    if behaviour == "nonnum":
        ctx.nonnumbers += 1
        return rng.choice(["1.5", None, 2j, [1.0], b"x", object()])
    if behaviour == "badfloat":
        ctx.nonnumbers += 1  # its HostileError comes out, or a TypeError
        return BadFloat(ctx)
    if behaviour == "odd_number":
        return rng.choice(
            [
                float("nan"),
                float("inf"),
                -float("inf"),
                True,
                10**400,  # too large for a double: OverflowError
                Indexed(),
                -0.0,
                1e308,
            ]
            + ([np.float32(2.5), np.int64(3)] if np is not None else [])
        )
    # the rest return a proper value in the end
    if behaviour == "eval_own" and ctx.problem is not None:
        try_refused(ctx, lambda: ctx.problem.eval())
    elif behaviour == "state_own" and ctx.problem is not None:
        try_refused(ctx, lambda: ctx.problem.state())
    elif behaviour == "set_state_own" and ctx.problem is not None:
        perm = list(range(ctx.n))
        rng.shuffle(perm)
        try_refused(ctx, lambda: ctx.problem.set_state(perm))
    elif behaviour == "run_own" and ctx.search is not None:
        try_refused(ctx, lambda: ctx.search.run(log=False))
    elif behaviour == "pickle_own":
        target = rng.choice([ctx.problem, ctx.evaluation, ctx.search])
        if target is not None:
            try_refused(ctx, lambda: pickle.loads(pickle.dumps(target)), pickling=True)
    elif behaviour == "run_sibling" and ctx.sibling is not None:
        try_refused(ctx, lambda: ctx.sibling.run(log=rng.random() < 0.5))
    elif behaviour == "keep_view":
        ctx.views.append(state)
    elif behaviour == "keep_buffer":
        try:
            ctx.buffers.append(memoryview(state))
        except TypeError:
            if not IS_PYPY:
                raise
        if np is not None and rng.random() < 0.5:
            ctx.buffers.append(np.asarray(state))
    elif behaviour == "write_view":
        try:
            memoryview(state).cast("B")[0:1] = b"\x01"
        except (TypeError, ValueError):
            pass
        else:
            raise Finding("a state view took a write")
        try:
            state[0] = 1
        except TypeError:
            pass
        else:
            raise Finding("a state view took an item assignment")
    elif behaviour == "index_view":
        for k in (len(state), -len(state) - 1, 2**62):
            try:
                state[k]
            except IndexError:
                pass
            except (OverflowError, TypeError):
                pass
            else:
                if len(state) == 0 or k >= len(state):
                    raise Finding(f"state view index {k} of {len(state)} answered")
        # negative indices count from the end, as for any sequence
        if len(state) > 0 and state[-1] != list(state)[-1]:
            raise Finding("state[-1] is not the last element")
    elif behaviour == "gc":
        gc.collect()
    elif behaviour == "drop":
        # the harness's references go; the running call keeps what it needs
        ctx.problem = ctx.search = ctx.evaluation = ctx.sibling = None
        gc.collect()
    elif behaviour == "sigint":
        ctx.sigints += 1
        os.kill(os.getpid(), signal.SIGINT)
    elif behaviour == "thread":
        t = threading.Thread(target=thread_use, args=(ctx, rng.randrange(2**32)), daemon=True)
        ctx.threads.append(t)
        t.start()
    return script.proper(state, move)


def try_refused(ctx, fn, pickling=False):
    try:
        fn()
    except KeyboardInterrupt:
        raise
    except (HostileError, HostileBase) as exc:
        if not any(exc is r for r in ctx.raised):
            raise Finding(f"a hostile exception that was not raised: {exc!r}") from exc
        raise
    except TypeError as exc:
        # a nested call may hit a non-number, or pickling of a native callback
        if not (ctx.nonnumbers or pickling or "callback" in str(exc)):
            raise Finding(f"nested call raised {exc!r}") from exc
        raise
    except BaseException as exc:  # noqa: B036
        if isinstance(exc, OverflowError) or refusal_ok(exc):
            return
        if pickling and isinstance(exc, (AttributeError, pickle.PicklingError)):
            return  # a local callable: pickling's own refusal
        if isinstance(exc, Finding):
            raise
        raise Finding(f"nested call raised {type(exc).__name__}: {exc}") from exc


def thread_use(ctx, seed):
    rng = random.Random(seed)
    for _ in range(3):
        target = rng.choice(["eval", "state", "run", "pickle"])
        try:
            if target == "eval" and ctx.problem is not None:
                ctx.problem.eval()
            elif target == "state" and ctx.problem is not None:
                ctx.problem.state()
            elif target == "run" and ctx.sibling is not None:
                ctx.sibling.run(log=False)
            elif target == "pickle" and ctx.evaluation is not None:
                pickle.loads(pickle.dumps(ctx.evaluation))
        except (HostileError, HostileBase, TypeError, OverflowError, KeyboardInterrupt):
            pass
        except (AttributeError, pickle.PicklingError):
            pass  # pickling a local callable
        except BaseException as exc:  # noqa: B036
            if not refusal_ok(exc):
                ctx.thread_findings = getattr(ctx, "thread_findings", []) + [repr(exc)]


# ---- native forms (the library calls these without the lock)

U32P = ctypes.POINTER(ctypes.c_uint32)
CT_VALUE = ctypes.CFUNCTYPE(ctypes.c_double, U32P, ctypes.c_uint32, ctypes.c_void_p)
CT_DELTA = ctypes.CFUNCTYPE(
    ctypes.c_double,
    U32P,
    ctypes.c_uint32,
    ctypes.c_uint32,
    ctypes.c_uint32,
    ctypes.c_uint32,
    ctypes.c_void_p,
)


def native_value(n_state):
    """A plain native objective: what a compiled callback would compute."""
    return objective(n_state)


def ctypes_pair(with_delta):
    # exceptions in ctypes callbacks can only be printed: these stay proper
    value = CT_VALUE(lambda s, n, u: native_value([s[k] for k in range(n)]))
    delta = None
    if with_delta:

        def d(s, n, kind, i, j, u):
            state = [s[k] for k in range(n)]
            return objective(apply_move(list(state), kind, i, j)) - objective(state)

        delta = CT_DELTA(d)
    return value, delta


def cffi_pair(with_delta):
    value = FFI.callback(
        "double(uint32_t *, uint32_t, void *)",
        lambda s, n, u: native_value([s[k] for k in range(n)]),
    )
    delta = None
    if with_delta:

        def d(s, n, kind, i, j, u):
            state = [s[k] for k in range(n)]
            return objective(apply_move(list(state), kind, i, j)) - objective(state)

        delta = FFI.callback(
            "double(uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, void *)", d
        )
    return value, delta


# ---- one case


def problem_size(problem):
    return len(problem.state())


def is_perm(seq, n):
    return sorted(int(x) for x in seq) == list(range(n))


class Case:
    def __init__(self, fuzzer, case):
        self.f = fuzzer
        self.case = case
        self.rng = random.Random(fuzzer.seed * 1_000_003 + case)

    def run(self):
        rng = self.rng
        n = rng.randint(0, 9)
        ctx = Context(random.Random(rng.randrange(2**64)), n, rng.choice([0.0, 0.05, 0.2, 0.5]))
        CONTEXTS[self.case] = ctx
        self.ctx = ctx
        form = rng.choices(["script", "function", "ctypes", "cffi"], [6, 2, 1, 1 if FFI else 0])[0]
        move_kind = rng.choice(["swap", "reverse", "swap_tsp", "or_opt"])
        self.move_kind = move_kind
        with_delta = rng.random() < 0.5
        if form == "script":
            value, delta = Script(self.case, "value"), Script(self.case, "delta")
        elif form == "function":
            script_v, script_d = Script(self.case, "value"), Script(self.case, "delta")
            value = lambda s: script_v(s)  # noqa: E731 - local: refuses to pickle
            delta = lambda s, k, i, j: script_d(s, k, i, j)  # noqa: E731
        elif form == "ctypes":
            value, delta = ctypes_pair(with_delta)
        else:
            value, delta = cffi_pair(with_delta)
        self.native = form in ("ctypes", "cffi")
        self.form = form
        self.desc = f"n={n} {form} {move_kind} delta={with_delta} p={ctx.p_hostile}"
        watched = [value] + ([delta] if with_delta else [])
        if self.native:
            # ctypes caches on a first cast
            E.custom(n, value, delta=delta) if with_delta else E.custom(n, value)
        counts = [sys.getrefcount(x) for x in watched] if not IS_PYPY else None
        if with_delta:
            ev = E.custom(n, value, delta=delta)
        else:
            ev = E.custom(n, value)
        move = getattr(M, move_kind)(rng.randrange(2**32))
        problem = P.array_problem(move, ev)
        other = P.array_problem(getattr(M, move_kind)(rng.randrange(2**32)), ev)
        ctx.problem, ctx.evaluation = problem, ev
        search = self.make_search(problem)
        ctx.search = search
        ctx.sibling = self.make_search(other, small=True)
        self.objects = [ev, problem, other, search, ctx.sibling]
        try:
            for _ in range(rng.randint(3, 12)):
                self.step()
        finally:
            ctx.benign = True
            for t in ctx.threads:
                if t.ident is None:
                    continue  # a timer SIGINT came before it started
                t.join(10)
                if t.is_alive():
                    self.finding("a callback's thread hangs")
            for msg in getattr(ctx, "thread_findings", []):
                self.finding(f"in a thread: {msg}")
            self.check_kept()
            del ev, problem, other, search, move
            self.objects = None
            ctx.problem = ctx.search = ctx.evaluation = ctx.sibling = None
            ctx.views.clear()
            ctx.buffers.clear()
            ctx.raised.clear()
            CONTEXTS.pop(self.case, None)
            gc.collect()
            if counts is not None:
                after = [sys.getrefcount(x) for x in watched]
                if after != counts:
                    self.finding(f"callable reference counts {counts} -> {after} ({form})")

    def make_search(self, problem, small=False):
        rng = self.rng
        its = rng.randint(1, 6 if small else 25)
        term = T.max_iterations(its)
        if rng.random() < 0.2:
            # (and, not or: no_improve counts an equal value as progress when
            # minimising, so on a plateau it alone never ends a run)
            term = T.multi_crit_and([term, T.no_improve(rng.randint(0, 5))])
        minimize = rng.random() < 0.5
        # (annealing draws a move even where the move type has none: size 0
        # or 1, swap_tsp at 2; a documented internal failure that breaks the
        # problem)
        least = 3 if self.move_kind == "swap_tsp" else 2
        kinds = ["sd", "tabu", "vns", "ils", "rts", "ig"] + (
            ["sa"] if problem_size(problem) >= least else []
        )
        kind = rng.choice(kinds)
        self.desc += f" {kind}({its},{type(term).__name__})"
        seed = rng.randrange(2**32)
        if kind == "sd":
            return L.steepest_descent(minimize, problem, term)
        if kind == "tabu":
            return L.tabu_search(minimize, problem, term, rng.randint(1, 5))
        if kind == "vns":
            return L.vns(minimize, problem, term)
        if kind == "sa":
            return L.simulated_annealing(
                rng.randint(1, 100),
                minimize,
                problem,
                term,
                vornik.Cooling.geometric_cooling(0.9),
                vornik.IterationsPerTemp.cnst_iter_temp(rng.randint(1, 5)),
            )
        if kind == "ils":
            return L.iterated_local_search(minimize, problem, term, seed)
        if kind == "rts":
            return L.robust_tabu_search(minimize, problem, term, seed, perturb=rng.random() < 0.5)
        return L.iterated_greedy(
            minimize, problem, term, seed, rng.randint(1, 4), rng.choice([None, 0.0, 1.0])
        )

    def finding(self, text):
        self.f.findings.append({"seed": self.f.seed, "case": self.case, "problem": text})

    def step(self):
        rng, ctx = self.rng, self.ctx
        op = rng.choices(
            ["run", "eval", "benchmark", "pickle", "deepcopy", "set_state", "swap_eval", "sibling"],
            [10, 4, 2, 3, 2, 2, 1, 2],
        )[0]
        problem, search, ev = self.objects[1], self.objects[3], self.objects[0]
        ctx.raised.clear()
        ctx.nonnumbers = 0
        ctx.sigints = 0
        self.f.calls += 1
        if self.f.verbose:
            print(f"case {self.case} {op} {self.desc}", file=sys.stderr, flush=True)
        try:
            if op == "run":
                rows = search.run(log=rng.random() < 0.7)
                if not rows:
                    self.finding("a run returned no rows")
            elif op == "eval":
                problem.eval()
            elif op == "benchmark":
                vornik.benchmark([search], [problem], runs=rng.randint(1, 2), log=False)
            elif op == "pickle":
                target = rng.choice(self.objects)
                try:
                    back = pickle.loads(pickle.dumps(target))
                except TypeError as exc:
                    if not (self.native or isinstance(self.objects[0], E) and "pickle" in str(exc)):
                        raise
                    if not self.native and "local" not in str(exc) and "lambda" not in str(exc):
                        if "pickle" not in str(exc) and "Can't" not in str(exc):
                            raise
                    back = None
                except (AttributeError, pickle.PicklingError):
                    back = None  # a local callable: pickling's own error
                if back is not None:
                    self.check_restored(target, back)
            elif op == "deepcopy":
                target = rng.choice(self.objects)
                try:
                    back = (copy.deepcopy if rng.random() < 0.5 else copy.copy)(target)
                except (TypeError, AttributeError, pickle.PicklingError):
                    # a search copies through pickling: over local or native
                    # callables it refuses (evaluations and problems share them)
                    if not isinstance(target, L) or self.form == "script":
                        raise
                    back = None
                if isinstance(back, P):
                    back.eval()
            elif op == "set_state":
                perm = list(range(ctx.n))
                rng.shuffle(perm)
                problem.set_state(perm)
            elif op == "swap_eval":
                problem.set_eval_type(ev)
            elif op == "sibling":
                self.objects[4].run(log=False)
            self.f.note(op, "ok")
        except KeyboardInterrupt:
            self.f.note(op, "KeyboardInterrupt")
            if not ctx.sigints and not self.f.timer_sigints:
                self.finding(f"{op}: KeyboardInterrupt with no SIGINT sent")
        except (HostileError, HostileBase) as exc:
            self.f.note(op, "hostile")
            if not any(exc is r for r in ctx.raised):
                self.finding(f"{op}: a hostile exception that no callback raised now: {exc!r}")
        except TypeError as exc:
            self.f.note(op, "TypeError")
            if not ctx.nonnumbers and op not in ("pickle", "deepcopy"):
                self.finding(f"{op}: TypeError {exc}")
        except OverflowError as exc:
            self.f.note(op, "OverflowError")
            del exc
        except Finding as exc:
            self.finding(f"{op}: {exc}")
        except BaseException as exc:  # noqa: B036
            self.f.note(op, type(exc).__name__)
            if not refusal_ok(exc):
                self.finding(f"{op}: {type(exc).__name__}: {exc}")
        self.check_sound(op)

    def check_restored(self, target, back):
        if isinstance(back, P):
            # (a thread a callback started may still be running the problem)
            busy = any(t.is_alive() for t in self.ctx.threads)
            if back.state() != target.state() and not busy:
                self.finding("a restored problem has another state")
            self.ctx.benign = True
            try:
                if back.eval() != objective(back.state()):
                    self.finding("a restored problem evaluates otherwise")
            finally:
                self.ctx.benign = False

    def check_sound(self, op):
        ctx = self.ctx
        problem, search = self.objects[1], self.objects[3]
        saved = ctx.benign
        ctx.benign = True
        try:
            state, best = problem.state(), problem.best_state()
            if not is_perm(state, ctx.n) or not is_perm(best, ctx.n):
                self.finding(f"after {op}: state {state} best {best} of n={ctx.n}")
            value = problem.eval()
            if value != objective(state):
                self.finding(f"after {op}: eval {value} != objective {objective(state)}")
            if self.rng.random() < 0.3:
                search.run(log=False)
        except KeyboardInterrupt:
            pass  # a SIGINT the timer sent just now
        except BaseException as exc:  # noqa: B036
            self.finding(f"after {op}: the objects no longer work: {type(exc).__name__}: {exc}")
        finally:
            ctx.benign = saved

    def check_kept(self):
        ctx = self.ctx
        for v in ctx.views:
            try:
                len(v)
            except ValueError:
                pass
            except BaseException as exc:  # noqa: B036
                self.finding(f"a kept view raised {exc!r}")
            else:
                self.finding("a kept view still answers")
            repr(v)
        for b in ctx.buffers:
            if not is_perm(list(b), ctx.n):
                self.finding(f"a kept buffer holds {list(b)}")


class Fuzzer:
    def __init__(self, seed):
        self.seed = seed
        self.calls = 0
        self.cases = 0
        self.findings = []
        self.outcomes = {}
        self.timer_sigints = False
        self.verbose = False

    def note(self, op, outcome):
        key = f"{op}:{outcome}"
        self.outcomes[key] = self.outcomes.get(key, 0) + 1


def sigint_timer(stop, fuzzer, rate):
    fuzzer.timer_sigints = True
    rng = random.Random(fuzzer.seed)
    while not stop.wait(rng.expovariate(rate)):
        os.kill(os.getpid(), signal.SIGINT)


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--start", type=int, default=0)
    ap.add_argument("--cases", type=int, default=None)
    ap.add_argument("--case-timeout", type=float, default=60)
    ap.add_argument("--sigint", type=float, default=0, help="timer SIGINTs per second")
    ap.add_argument("--threads", type=int, default=1, help="threads running cases at once")
    ap.add_argument("--summary", default=None)
    ap.add_argument("--verbose", action="store_true", help="each call to stderr")
    ns = ap.parse_args(argv)
    faulthandler.enable()
    warnings.simplefilter("ignore")
    fuzzer = Fuzzer(ns.seed)
    fuzzer.verbose = ns.verbose
    unraisable = []
    if hasattr(sys, "unraisablehook"):
        sys.unraisablehook = lambda info: unraisable.append(
            f"{info.exc_type.__name__}: {info.exc_value}"
        )
    stop = threading.Event()
    if ns.sigint:
        threading.Thread(target=sigint_timer, args=(stop, fuzzer, ns.sigint), daemon=True).start()
    deadline = time.monotonic() + ns.seconds
    lock = threading.Lock()
    counter = [ns.start]

    def worker():
        while time.monotonic() < deadline and len(fuzzer.findings) < 50:
            with lock:
                case = counter[0]
                counter[0] += 1
            if ns.cases is not None and case >= ns.start + ns.cases:
                return
            if ns.threads == 1:
                faulthandler.dump_traceback_later(ns.case_timeout, exit=True)
            while True:
                try:
                    Case(fuzzer, case).run()
                    break
                except KeyboardInterrupt:
                    # a timer SIGINT outside the calls the case watches
                    if not ns.sigint:
                        raise
                    break
            with lock:
                fuzzer.cases += 1

    faulthandler.dump_traceback_later(ns.seconds + ns.case_timeout * 4, exit=True)
    # benchmark writes a line to standard output on every call
    sys.stdout.flush()
    saved_stdout = os.dup(1)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.close(null)
    workers = [threading.Thread(target=worker) for _ in range(ns.threads - 1)]
    for w in workers:
        w.start()
    while True:
        try:
            worker()
            for w in workers:
                while w.is_alive():
                    w.join(0.2)
            break
        except KeyboardInterrupt:
            continue
    stop.set()
    faulthandler.cancel_dump_traceback_later()
    os.dup2(saved_stdout, 1)
    os.close(saved_stdout)
    # ctypes callbacks print what they raise; anything else is a finding
    for u in unraisable:
        if "already in use" not in u and "KeyboardInterrupt" not in u:
            fuzzer.findings.append({"seed": ns.seed, "case": None, "problem": "unraisable " + u})
    summary = {
        "interpreter": sys.implementation.name,
        "seed": ns.seed,
        "cases": fuzzer.cases,
        "calls": fuzzer.calls,
        "outcomes": dict(sorted(fuzzer.outcomes.items())),
        "findings": fuzzer.findings,
    }
    text = json.dumps(summary, indent=1)
    if ns.summary:
        with open(ns.summary, "w") as fh:
            fh.write(text)
    print(json.dumps({k: summary[k] for k in ("interpreter", "seed", "cases", "calls")}))
    for f in fuzzer.findings[:20]:
        print("FINDING", f)
    return 1 if fuzzer.findings else 0


if __name__ == "__main__":
    sys.exit(main())
