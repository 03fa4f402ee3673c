"""Several threads making random calls on shared problems and searches.

Every thread draws calls from one seeded generator of its own over the same
pool of objects: problem methods, runs (with and without a log, with progress
callbacks that raise or call into other objects), resets, set_problem,
set_termination and benchmark. Nothing in the pool can fail by itself (no
multi-neighbour problem reaches a search that refuses one, every run is
bounded by an iteration limit), so the rules are strict:

* a call returns normally, or raises only what the documentation allows for
  the situation: the callback's own exception out of a run; inside a callback,
  RuntimeError for an object another thread uses and the internal failure
  "object is already in use by this operation" for one its own run holds;
* a run never exceeds its iteration limit;
* no object is ever marked broken;
* no thread hangs (a watchdog dumps every thread's stack and exits);
* afterwards every problem still computes: a descent from the identity
  reaches the same value as on a fresh problem built from the same parts;
* state() and best_state() are permutations of the problem's size, and a
  problem pickled while others use it restores to a permutation too;
* every benchmark run starts from the reset state (its first row's current
  value is the identity's), however other threads call set_problem and
  set_state meanwhile: a finding (counted instead with strict_benchmark off).

Usable as a module (stress) and as a script:

    python thread_stress.py --seconds 60 --threads 4 --seed 1
"""

import argparse
import faulthandler
import os
import pickle
import random
import sys
import threading
import time

import vornik

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)

REENTRY = "object is already in use by this operation"
REFUSAL_START = ("problem is in use by another thread", "search is in use by another thread")


def _internal_failure_type():
    try:
        E.tsp([[0.0, 1.0], []])
    except BaseException as exc:  # noqa: B036 - the class derives from BaseException
        return type(exc)
    raise AssertionError("expected an internal failure")


InternalFailure = _internal_failure_type()


# Searches that take a problem of any move type, multi-neighbour ones included.
ANY_MOVE_TYPE = ("vns", "robust")


class Stop(Exception):
    """Raised by progress callbacks to end a run."""


def matrix(n, rng):
    d = [[0.0] * n for _ in range(n)]
    for p in range(n):
        for q in range(p + 1, n):
            d[p][q] = d[q][p] = float(rng.randint(1, 50))
    return d


class Pool:
    """The shared objects and what each is built from."""

    def __init__(self, rng):
        self.parts = []  # (move type factory, evaluation) per problem
        self.problems = []
        self.sizes = []
        self.identity = []  # each problem's value in the identity permutation
        self.multi = []  # flags: multi-neighbour problems only go to vns
        for k in range(4):
            n = rng.choice([6, 9, 12, 30])
            evaluation = E.tsp(matrix(n, rng))
            multi = k == 3
            if multi:
                make = lambda s=k: M.multi_neighbor(
                    [M.swap(seed=s), M.reverse(seed=s + 1)]
                )  # noqa: E731
            else:
                make = lambda s=k: rng_choice_move(s)  # noqa: E731
            self.parts.append((make, evaluation))
            self.sizes.append(n)
            self.identity.append(P.array_problem(M.swap(seed=0), evaluation).eval())
            self.problems.append(P.array_problem(make(), evaluation))
            self.multi.append(multi)
        self.simple = [p for p, m in zip(self.problems, self.multi) if not m]
        self.searches = []  # (search, kind, limit)
        for kind in ("descent", "annealing", "tabu", "vns", "robust", "ils", "descent", "tabu"):
            problem = rng.choice(self.problems if kind in ANY_MOVE_TYPE else self.simple)
            limit = rng.choice([5, 20, 100])
            self.searches.append([build(kind, problem, limit), kind, limit])


def rng_choice_move(seed):
    return [M.swap, M.reverse][seed % 2](seed=seed)


def build(kind, problem, limit):
    t = T.max_iterations(limit)
    if kind == "descent":
        return L.steepest_descent(True, problem, t)
    if kind == "annealing":
        return L.simulated_annealing(
            30,
            True,
            problem,
            t,
            vornik.Cooling.geometric_cooling(0.95),
            vornik.IterationsPerTemp.cnst_iter_temp(7),
        )
    if kind == "tabu":
        return L.tabu_search(True, problem, t, 5)
    if kind == "robust":
        return L.robust_tabu_search(True, problem, t, seed=limit)
    if kind == "ils":
        return L.iterated_local_search(True, problem, t, seed=limit)
    return L.vns(True, problem, t)


class Worker(threading.Thread):
    def __init__(self, pool, seed, deadline, findings, counts, strict_benchmark=True):
        super().__init__(daemon=True)
        self.strict_benchmark = strict_benchmark
        self.pool = pool
        self.rng = random.Random(seed)
        self.deadline = deadline
        self.findings = findings
        self.counts = counts
        self.in_callback = False

    def finding(self, text):
        self.findings.append(f"{self.name}: {text}")

    def count(self, key):
        self.counts[key] = self.counts.get(key, 0) + 1

    def run(self):
        ops = [self.op_problem, self.op_run, self.op_search, self.op_benchmark]
        weights = [6, 8, 3, 1]
        while time.monotonic() < self.deadline and len(self.findings) < 20:
            try:
                self.rng.choices(ops, weights)[0]()
            except BaseException as exc:  # noqa: B036 - every escape is a finding
                self.finding(f"unexpected {type(exc).__name__}: {exc}")

    # Calls from inside a run's callback may be refused; elsewhere never.
    def guarded(self, call):
        try:
            result = call()
            self.count("ok")
            return result
        except RuntimeError as exc:
            if not (self.in_callback and str(exc).startswith(REFUSAL_START)):
                raise
            self.count("refused: other thread")
        except InternalFailure as exc:
            if not (self.in_callback and str(exc) == REENTRY):
                raise
            self.count("refused: re-entry")
        return None

    def op_problem(self):
        rng = self.rng
        k = rng.randrange(len(self.pool.problems))
        p = self.pool.problems[k]
        choice = rng.randrange(8)
        if choice >= 4:
            self.op_state(k, p, choice)
        elif choice == 0:
            self.guarded(p.eval)
        elif choice == 1:
            self.guarded(p.reset)
        elif choice == 2:
            self.guarded(lambda: p.set_seed(rng.randrange(100)))
        else:
            make, evaluation = self.pool.parts[k]
            self.guarded(lambda: p.set_move_type(make()))

    def op_state(self, k, p, choice):
        n = self.pool.sizes[k]
        if choice == 4:
            perm = list(range(n))
            self.rng.shuffle(perm)
            self.guarded(lambda: p.set_state(perm))
            return
        if choice == 7:
            copy = self.guarded(lambda: pickle.loads(pickle.dumps(p)))
            got = copy.state() if copy is not None else None
        else:
            got = self.guarded(p.state if choice == 5 else p.best_state)
        if got is not None and sorted(got) != list(range(n)):
            self.finding(f"problem {k}: a state read back is not a permutation: {got}")

    def progress_callback(self):
        rng = self.rng
        mode = rng.randrange(4)
        if mode == 0:
            return None
        local = random.Random(rng.random())

        def progress(row):
            self.in_callback = True
            try:
                if mode == 1:
                    raise Stop()
                if mode == 2:
                    self.op_problem_from(local)
                else:
                    self.op_run_from(local, nested=True)
            finally:
                self.in_callback = False

        return progress

    def op_problem_from(self, rng):
        saved, self.rng = self.rng, rng
        try:
            self.op_problem()
        finally:
            self.rng = saved

    def op_run(self):
        self.op_run_from(self.rng, nested=False)

    def op_run_from(self, rng, nested):
        entry = rng.choice(self.pool.searches)
        search, kind, limit = entry
        log = rng.random() < 0.5
        progress = None if nested else self.progress_callback()
        try:
            rows = self.guarded(lambda: search.run(log=log, progress=progress))
        except Stop:
            self.count("stopped by callback")
            return
        if rows is None:
            return
        # set_termination may have swapped the limit meanwhile: the larger bounds both.
        if rows[-1][3] > max(limit, 100):
            self.finding(f"{kind} ran {rows[-1][3]} iterations, limit {limit}")
        if not log and len(rows) != 1:
            self.finding(f"log=False returned {len(rows)} rows")

    def op_search(self):
        rng = self.rng
        entry = rng.choice(self.pool.searches)
        search, kind, _ = entry
        choice = rng.randrange(3)
        if choice == 0:
            self.guarded(search.reset)
        elif choice == 1:
            problem = rng.choice(self.pool.problems if kind in ANY_MOVE_TYPE else self.pool.simple)
            self.guarded(lambda: search.set_problem(problem))
        else:
            limit = rng.choice([5, 20, 100])
            self.guarded(lambda: search.set_termination(T.max_iterations(limit)))

    def op_benchmark(self):
        rng = self.rng
        entries = rng.sample(self.pool.searches, 2)
        picked = rng.sample([k for k, m in enumerate(self.pool.multi) if not m], 2)
        problems = [self.pool.problems[k] for k in picked]
        result = self.guarded(
            lambda: vornik.benchmark(
                [e[0] for e in entries],
                problems,
                T.max_iterations(10),
                seeds=[1, 2],
                log=rng.random() < 0.5,
            )
        )
        if result is not None and [len(r) for r in result] != [len(problems)] * 2:
            self.finding("benchmark result has the wrong shape")
            return
        for per_alg in result or []:
            for k, runs in zip(picked, per_alg):
                for rows in runs:
                    if rows[0][2] != self.pool.identity[k] and len(rows) > 1:
                        if self.strict_benchmark:
                            self.finding(
                                f"a benchmark run on problem {k} started at {rows[0][2]}, "
                                f"not at the reset state's {self.pool.identity[k]}"
                            )
                        else:
                            self.count("known: benchmark run not from the reset state")


def descent_value(problem):
    problem.reset()
    return L.steepest_descent(True, problem, T.always_true()).run(log=False)[-1][1]


def stress(seconds, threads, seed, watchdog=120, strict_benchmark=True):
    """Runs the stress; returns (findings, counts)."""
    rng = random.Random(seed)
    pool = Pool(rng)
    findings, counts = [], {}
    deadline = time.monotonic() + seconds
    workers = [
        Worker(pool, seed * 1000 + k, deadline, findings, counts, strict_benchmark)
        for k in range(threads)
    ]
    faulthandler.dump_traceback_later(seconds + watchdog, exit=True)
    saved = os.dup(1)  # benchmark writes a line to the process's stdout on every call
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.close(null)
    try:
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        faulthandler.cancel_dump_traceback_later()
    # Nothing is broken, and every problem still computes as a fresh one does.
    for k, p in enumerate(pool.problems):
        if pool.multi[k]:
            try:
                p.eval()
            except BaseException as exc:  # noqa: B036
                findings.append(f"problem {k} fails after the stress: {exc!r}")
            continue
        make, evaluation = pool.parts[k]
        try:
            if descent_value(p) != descent_value(P.array_problem(make(), evaluation)):
                findings.append(f"problem {k} descends to another value than a fresh copy")
        except BaseException as exc:  # noqa: B036
            findings.append(f"problem {k} fails after the stress: {exc!r}")
    for search, kind, _ in pool.searches:
        try:
            search.set_termination(T.max_iterations(1))
            search.run()
        except BaseException as exc:  # noqa: B036
            findings.append(f"{kind} fails after the stress: {exc!r}")
    return findings, counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument(
        "--strict-benchmark",
        action=argparse.BooleanOptionalAction,
        default=True,
        help="a benchmark run that does not start from the reset state is a finding "
        "(the default; --no-strict-benchmark counts it instead)",
    )
    args = parser.parse_args()
    findings, counts = stress(
        args.seconds, args.threads, args.seed, strict_benchmark=args.strict_benchmark
    )
    print(
        f"threads {args.threads}, {args.seconds} s, seed {args.seed}: {dict(sorted(counts.items()))}"
    )
    for f in findings:
        print("FINDING:", f)
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
