import math
import os
import platform
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import vornik

IS_PYPY = platform.python_implementation() == "PyPy"

# The API fuzzer and the thread stress are harnesses, not tests: they live
# under fuzz/python, and the tests that run them briefly import them from there.
sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "python")
)


def _internal_failure_type():
    # A row too short for the symmetry test is the cheapest internal failure.
    try:
        vornik.Evaluation.tsp([[0.0, 1.0], []])
    except BaseException as exc:  # noqa: B036 - the class derives from BaseException
        return type(exc)
    raise AssertionError("expected an internal failure")


InternalFailure = _internal_failure_type()


def default_sigint():
    """For subprocess's preexec_fn: a child started from a shell that ignores
    SIGINT (a background job, say) would inherit that, and Python would then
    install no KeyboardInterrupt handler in it."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def python_child(code, *args, timeout=120, cwd=None):
    """Runs `code` (dedented) in a fresh interpreter with `args` as sys.argv[1:]
    and returns the finished process, output captured as text. The child
    dumps its threads on a crash, and SIGINT raises KeyboardInterrupt in it."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code), *map(str, args)],
        cwd=cwd,
        env=dict(os.environ, PYTHONFAULTHANDLER="1"),
        capture_output=True,
        text=True,
        timeout=timeout,
        preexec_fn=default_sigint,
    )


@pytest.fixture
def sigint_raises():
    """SIGINT raises KeyboardInterrupt in this process for the test's length,
    whatever the shell that started the tests did with it."""
    before = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, before)


def seconds_until_sigint_heard(call, delay):
    """Sends this process SIGINT `delay` seconds after `call()` starts, and
    returns how long after the signal `call()` raised KeyboardInterrupt
    (needs the `sigint_raises` fixture)."""
    sent = []

    def fire():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(delay, fire)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
        return time.monotonic() - sent[0]
    finally:
        timer.cancel()


@pytest.fixture
def internal_failure():
    return InternalFailure


def identity_value(evaluation):
    """The evaluation's value of the identity permutation."""
    return vornik.Problem.array_problem(vornik.MoveType.swap(1), evaluation).eval()


def sym_matrix(n, seed=0, low=1, high=20):
    import random

    rnd = random.Random(seed)
    d = [[0.0] * n for _ in range(n)]
    for p in range(n):
        for q in range(p + 1, n):
            d[p][q] = d[q][p] = float(rnd.randint(low, high))
    return d


# --- A plain Python model of problems, moves, generators and stopping criteria. ---
# The search tests replay whole runs against it. Every value is recomputed from the
# full state, so with integer-valued data the sums are exact and the rows must match
# to the last bit.

BIG = 1.7976931348623157e308  # the largest finite double, the searches' "nothing yet"


def make_evaluation(inst):
    """inst is ("tsp", D), ("qap", D, F), ("qap_full", A, B) or (bin kind, W, C)."""
    kind = inst[0]
    if kind == "tsp":
        return vornik.Evaluation.tsp(inst[1])
    if kind == "qap":
        return vornik.Evaluation.qap(inst[1], inst[2])
    if kind == "qap_full":
        return vornik.Evaluation.qap_full(inst[1], inst[2])
    return getattr(vornik.Evaluation, kind)(inst[1], inst[2])


def inst_size(inst):
    return len(inst[1])


def ref_value(inst, a):
    kind = inst[0]
    if kind == "tsp":
        d = inst[1]
        total = 0.0
        for k in range(len(a) - 1):
            total += d[a[k]][a[k + 1]]
        return total + d[a[-1]][a[0]]
    if kind == "qap":
        d, f = inst[1], inst[2]
        total = 0.0
        for i in range(len(d)):
            for j in range(i + 1, len(d)):
                total += d[i][j] * f[a[i]][a[j]]
        return total
    if kind == "qap_full":
        x, y = inst[1], inst[2]
        total = 0.0
        for i in range(len(a)):
            for j in range(len(a)):
                total += x[i][j] * y[a[i]][a[j]]
        return total
    w, c = inst[1], inst[2]
    bins, total, fill = 0.0, 0.0, 0.0
    for k in a:
        gap = c - fill
        fill += w[k]
        if fill > c:
            bins += 1
            total += gap * gap if kind == "empty_space_exp" else gap
            fill = w[k]
    if kind == "empty_bins":
        return bins
    if kind == "empty_space":
        return total + (c - fill)
    return total + (c - fill) * (c - fill)


def make_move_type(kind, seed=None):
    return getattr(vornik.MoveType, kind)(seed)


def ref_moves(kind, n):
    first = 1 if kind == "swap_tsp" else 0
    return [(i, j) for i in range(first, n - 1) for j in range(i + 1, n)]


def ref_apply(kind, a, move):
    i, j = move
    b = list(a)
    if kind == "reverse":
        b[i : j + 1] = b[i : j + 1][::-1]
    else:
        b[i], b[j] = b[j], b[i]
    return tuple(b)


def random_instance(kind, n, rnd, symmetric=True):
    """Small integer-valued instance; every sum of its entries is exact in a double."""

    def matrix():
        m = [[0.0] * n for _ in range(n)]
        for p in range(n):
            for q in range(n):
                if p < q or (not symmetric and p != q):
                    m[p][q] = float(rnd.randint(0, 30))
                if symmetric and p < q:
                    m[q][p] = m[p][q]
        return m

    if kind == "tsp":
        return ("tsp", matrix())
    if kind == "qap":
        return ("qap", matrix(), matrix())
    weights = [float(rnd.randint(1, 9)) for _ in range(n)]
    return (kind, weights, float(rnd.randint(9, 15)))


class RefRng:
    """The move types' seeded generator: xoshiro128++ filled by four PCG32 steps."""

    M32 = 0xFFFFFFFF
    M64 = 0xFFFFFFFFFFFFFFFF

    def __init__(self, seed):
        state, words = seed, []
        for _ in range(4):
            state = (state * 6364136223846793005 + 11634580027462260723) & self.M64
            x = ((((state >> 18) ^ state) >> 27)) & self.M32
            r = state >> 59
            words.append(((x >> r) | (x << (32 - r))) & self.M32)
        if not any(words):
            value, words = 0, []
            for _ in range(2):
                value = (value + 0x9E3779B97F4A7C15) & self.M64
                z = value
                z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & self.M64
                z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & self.M64
                z ^= z >> 31
                words += [z & self.M32, z >> 32]
        self.s = words

    @staticmethod
    def _rotl(x, k):
        return ((x << k) | (x >> (32 - k))) & RefRng.M32

    def next32(self):
        s0, s1, s2, s3 = self.s
        result = (self._rotl((s0 + s3) & self.M32, 7) + s0) & self.M32
        t = (s1 << 9) & self.M32
        s2 ^= s0
        s3 ^= s1
        s1 ^= s2
        s0 ^= s3
        s2 ^= t
        s3 = self._rotl(s3, 11)
        self.s = [s0, s1, s2, s3]
        return result

    def below(self, r):
        zone = ((r << (32 - r.bit_length())) - 1) & self.M32
        while True:
            product = self.next32() * r
            if product & self.M32 <= zone:
                return product >> 32

    def move(self, kind, n):
        if kind == "swap_tsp":
            i = 1 + self.below(n - 1)
            j = 2 + self.below(n - 2)
            while j == i:
                j = 1 + self.below(n - 1)
        elif n == 2:
            return (0, 1)
        else:
            i = self.below(n)
            j = 1 + self.below(n - 1)
            while j == i:
                j = 1 + self.below(n - 1)
        return (min(i, j), max(i, j))


# Stopping criteria are written as nested tuples, e.g.
# ("and", ("iters", 5), ("no_improve", 2)); make_termination builds the module's object
# and RefCrit follows the same criterion through a modelled run.


def make_termination(rule):
    T = vornik.Termination
    kind = rule[0]
    if kind == "always":
        return T.always_true()
    if kind == "iters":
        return T.max_iterations(rule[1])
    if kind == "secs":
        return T.max_sec(rule[1])
    if kind == "temp":
        return T.min_temp(rule[1])
    if kind == "must_improve":
        return T.must_improve()
    if kind == "no_improve":
        return T.no_improve(rule[1])
    members = [make_termination(m) for m in rule[1:]]
    return T.multi_crit_and(members) if kind == "and" else T.multi_crit_or(members)


class RefCrit:
    def __init__(self, rule):
        self.kind = rule[0]
        self.limit = rule[1] if len(rule) > 1 and not isinstance(rule[1], tuple) else None
        self.members = [RefCrit(m) for m in rule[1:]] if self.kind in ("and", "or") else []
        self.minimize = True
        self.init()

    def init(self):
        self.count = 0
        self.keep_going = True
        self.best = BIG if self.minimize else -BIG
        for m in self.members:
            m.init()

    def set_goal(self, minimize):
        if self.kind in ("must_improve", "no_improve"):
            self.minimize = minimize
            self.init()
        for m in self.members:
            m.set_goal(minimize)

    def keep_running(self):
        if self.kind == "iters":
            return self.count < self.limit
        if self.kind == "secs":
            return self.limit > 0  # runs under test end long before a whole second
        if self.kind in ("must_improve", "no_improve"):
            return self.keep_going
        if self.kind == "and":
            return all(m.keep_running() for m in self.members)
        if self.kind == "or":
            return any(m.keep_running() for m in self.members)
        return True

    def check_variable(self, temperature):
        if self.kind == "temp":
            return self.limit < temperature
        if self.kind == "and":
            return all(m.check_variable(temperature) for m in self.members)
        if self.kind == "or":
            return any(m.check_variable(temperature) for m in self.members)
        return True

    def check_new_variable(self, value):
        if self.kind == "must_improve":
            if (value < self.best) if self.minimize else (value > self.best):
                self.best = value
            else:
                self.keep_going = False
        elif self.kind == "no_improve":
            if (value <= self.best) if self.minimize else (value > self.best):
                self.best = value
            else:
                self.count += 1
                if self.count > self.limit:
                    self.keep_going = False
        for m in self.members:
            m.check_new_variable(value)

    def iteration_done(self):
        if self.kind == "iters":
            self.count += 1
        for m in self.members:
            m.iteration_done()


def values(log):
    """A run log without its elapsed times."""
    return [row[1:] for row in log]


def same_rows(a, b):
    """Row lists equal value for value, a NaN matching a NaN."""
    key = lambda rows: [tuple(repr(float(x)) for x in row) for row in rows]  # noqa: E731
    return key(a) == key(b)


def probe_instance(n):
    """A qap whose value spells out the permutation: in base 100, digit i is
    10 * a[i] + a[i+1] + 1. Exact in a double up to n = 8."""
    assert n <= 8
    d = [[0.0] * n for _ in range(n)]
    for i in range(n - 1):
        d[i][i + 1] = 100.0**i
    f = [[float(10 * x + y + 1) for y in range(n)] for x in range(n)]
    return ("qap", d, f)


def read_state(problem, n, restore):
    """The problem's permutation, read through a probing evaluation; the evaluation
    given as restore is put back afterwards (the state is untouched throughout)."""
    problem.set_eval_type(make_evaluation(probe_instance(n)))
    value = int(problem.eval())
    problem.set_eval_type(make_evaluation(restore))
    if n < 2:
        return tuple(range(n))
    digits = [(value // 100**i) % 100 - 1 for i in range(n - 1)]
    return tuple(d // 10 for d in digits) + (digits[-1] % 10,)


# --- Whole runs of the four searches, replayed on the model. Each takes the state to
# start from and returns the rows without elapsed times and the state left behind. ---


def _le_or_nan(delta, best, minimize):
    return delta != delta or (delta <= best if minimize else delta >= best)


def descent_run(inst, kind, state, minimize, crit):
    cur = ref_value(inst, state)
    rows, it = [(cur, cur, 0)], 0
    crit.init()
    while True:
        if not crit.keep_running():
            cand = cur
            break
        best_delta, best_move = (BIG if minimize else -BIG), None
        for m in ref_moves(kind, len(state)):
            delta = ref_value(inst, ref_apply(kind, state, m)) - cur
            if _le_or_nan(delta, best_delta, minimize):
                best_delta, best_move = delta, m
        cand = cur + best_delta
        crit.check_new_variable(cand)
        if not (cand < cur if minimize else cand > cur):
            break
        state = ref_apply(kind, state, best_move)
        rows.append((cand, cand, it))
        crit.iteration_done()
        it, cur = it + 1, cand
    rows.append((cur, cand, it))
    return rows, state


def tabu_run(inst, kind, state, minimize, crit, size):
    """The tabu list holds the last `size` states reached (at least one)."""
    cur = best = ref_value(inst, state)
    rows, it, tabu = [(cur, cur, 0)], 0, []
    crit.init()
    while crit.keep_running():
        best_delta, best_state = (BIG if minimize else -BIG), None
        for m in ref_moves(kind, len(state)):
            new = ref_apply(kind, state, m)
            if new in tabu:
                continue
            delta = ref_value(inst, new) - cur
            if _le_or_nan(delta, best_delta, minimize):
                best_delta, best_state = delta, new
        if best_state is None:
            break
        state, cur = best_state, cur + best_delta
        if _le_or_nan(cur, best, minimize):
            best = cur
        if tabu and len(tabu) >= size:
            tabu.pop(0)
        tabu.append(state)
        rows.append((best, cur, it))
        crit.check_new_variable(cur)
        crit.iteration_done()
        it += 1
    rows.append((best, cur, it))
    return rows, state


def vns_run(inst, kinds, state, minimize, crit, neighborhood=0):
    """kinds is a list (the members of a multi_neighbor) or one simple kind. Returns
    the rows, the state and the neighbourhood the run ended in."""
    multi = isinstance(kinds, list)
    cur = best = ref_value(inst, state)
    rows, it = [(cur, cur, 0)], 0
    crit.init()
    while crit.keep_running():
        kind = kinds[neighborhood] if multi else kinds
        best_delta, chosen = (BIG if minimize else -BIG), None
        for m in ref_moves(kind, len(state)):
            delta = ref_value(inst, ref_apply(kind, state, m)) - cur
            if (delta < best_delta) != (not minimize):
                best_delta, chosen = delta, m
        cand = cur + best_delta
        crit.check_new_variable(cand)
        if cand < best if minimize else cand > best:
            state = ref_apply(kind, state, chosen)
            rows.append((cand, cand, it))
            cur = best = cand
        elif not multi or neighborhood + 1 >= len(kinds):
            break
        else:
            neighborhood += 1
        crit.iteration_done()
        it += 1
    rows.append((best, cur, it))
    return rows, state, neighborhood


def cool(temperature, alpha):
    """One cooling step: alpha * T rounded half away from zero, saturated to 32 bits."""
    import math

    x = alpha * float(temperature)
    if not x > 0:  # negative, zero or NaN
        return 0
    whole = math.floor(x)
    if x - whole >= 0.5:
        whole += 1
    return min(int(whole), 0xFFFFFFFF)


def as_signed32(value):
    return value - (1 << 32) if value >= (1 << 31) else value


def annealing_run(inst, kind, rng, state, minimize, crit, per_level, start_temp=0, alpha=0.9):
    """Moves come from rng (a seeded RefRng), and the acceptance draws from the
    generator that follows it."""
    accept = RefAcceptance(rng)
    temperature = start_temp
    cur = best = ref_value(inst, state)
    rows, it = [(cur, cur, 0)], 0
    crit.init()
    while crit.keep_running():
        for _ in range(per_level):
            if not crit.keep_running():
                break
            new = ref_apply(kind, state, rng.move(kind, len(state)))
            delta = ref_value(inst, new) - cur
            if delta != delta or (delta <= 0 if minimize else delta >= 0):
                state, cur = new, cur + delta
                if (cur < best) if minimize else (cur >= best or cur != cur):
                    best = cur
                rows.append((best, cur, it))
            else:
                w = delta if minimize else -delta
                r = accept.next_unit()
                # At temperature 0, e^(-w/0) is 0: refused, but still drawn for.
                p = math.pow(2.718281828459045, -w / temperature) if temperature else 0.0
                if p > r:
                    state, cur = new, cur + delta
                    rows.append((best, cur, it))
            crit.iteration_done()
            it += 1
        temperature = cool(temperature, alpha)
        if not crit.check_variable(as_signed32(temperature)):
            break
    rows.append((best, cur, it))
    return rows, state


class RefAcceptance:
    """Annealing's acceptance draws for a seeded move type: xoshiro256++ filled by
    SplitMix64 from a hash of the move generator's state, taken before the run's
    first move."""

    M64 = 0xFFFFFFFFFFFFFFFF

    @classmethod
    def _splitmix(cls, x):
        x = (x + 0x9E3779B97F4A7C15) & cls.M64
        z = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & cls.M64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & cls.M64
        return x, z ^ (z >> 31)

    def __init__(self, rng):
        s = rng.s
        _, lo = self._splitmix(((s[1] << 32) | s[0]) ^ 0x6163636570742D31)
        x = lo ^ ((s[3] << 32) | s[2])
        self.s = []
        for _ in range(4):
            x, word = self._splitmix(x)
            self.s.append(word)

    @classmethod
    def _rotl(cls, x, k):
        return ((x << k) | (x >> (64 - k))) & cls.M64

    def next_unit(self):
        s0, s1, s2, s3 = self.s
        result = (self._rotl((s0 + s3) & self.M64, 23) + s0) & self.M64
        t = (s1 << 17) & self.M64
        s2 ^= s0
        s3 ^= s1
        s1 ^= s2
        s0 ^= s3
        s2 ^= t
        s3 = self._rotl(s3, 45)
        self.s = [s0, s1, s2, s3]
        return (result >> 11) * 2.0**-53


def goal_crit(rule, minimize):
    """The criterion as a search holds it after its constructor set the goal."""
    crit = RefCrit(rule)
    crit.set_goal(minimize)
    return crit
