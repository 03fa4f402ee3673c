"""Evaluation.custom over Python callables: every search rates moves through it
exactly as the built-in tour kind rates them on the same integer table (an
independent reference, exact in floating point), the move kinds reach a
delta callback as documented, and a callback's faults (exceptions, results
that are not numbers, kept views) leave the problem usable."""

import copy
import gc
import os
import pickle
import signal
import sys
import threading
import traceback
import weakref

import pytest

import vornik
from conftest import IS_PYPY, python_child
from custom_objectives import (
    OR_OPT,
    POSITION_BITS,
    REVERSE,
    SWAP,
    SWAP_TSP,
    TABLE,
    Tour,
    apply_move,
    tour_delta,
    tour_value,
)

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)
N = len(TABLE)
KINDS = {"swap": M.swap, "reverse": M.reverse, "swap_tsp": M.swap_tsp, "or_opt": M.or_opt}
CODES = {"swap": SWAP, "reverse": REVERSE, "swap_tsp": SWAP_TSP, "or_opt": OR_OPT}
SEARCHES = ["steepest", "tabu", "annealing", "vns", "ils", "rts"]


def search(name, problem):
    if name == "steepest":
        return L.steepest_descent(True, problem, T.always_true())
    if name == "tabu":
        return L.tabu_search(True, problem, T.max_iterations(25))
    if name == "annealing":
        return L.simulated_annealing(
            30,
            True,
            problem,
            T.max_iterations(400),
            vornik.Cooling.geometric_cooling(0.9),
            vornik.IterationsPerTemp.cnst_iter_temp(10),
        )
    if name == "vns":
        return L.vns(True, problem, T.always_true())
    if name == "ils":
        return L.iterated_local_search(True, problem, T.max_iterations(15), seed=3)
    return L.robust_tabu_search(True, problem, T.max_iterations(60), seed=3)


def move_type(name, kind, seed=5):
    if name == "vns":
        return M.multi_neighbor([M.swap(1), KINDS[kind](seed)])
    return KINDS[kind](seed)


def outcome(name, kind, evaluation):
    problem = P.array_problem(move_type(name, kind), evaluation)
    log = search(name, problem).run()
    return [row[1:] for row in log], problem.state(), problem.best_state()


def custom(with_delta, objective=None):
    o = objective or Tour(TABLE)
    return E.custom(N, o.value, delta=o.delta if with_delta else None)


@pytest.mark.parametrize("with_delta", [False, True], ids=["by_value", "delta"])
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name", [s for s in SEARCHES if s != "ils"])
def test_runs_equal_the_builtin_tour_kind_on_an_integer_table(name, kind, with_delta):
    # Integer lengths make every delta exact, so any move rated wrongly, or
    # in another order, shows as a different log or state.
    assert outcome(name, kind, custom(with_delta)) == outcome(name, kind, E.tsp(TABLE))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name", SEARCHES)
def test_every_search_reports_values_its_states_have(name, kind):
    # Iterated local search specialises for tours, so it is checked here by
    # re-evaluation and by the two ways of rating agreeing.
    first = outcome(name, kind, custom(False))
    assert first == outcome(name, kind, custom(True))
    log, state, best = first
    assert sorted(best) == list(range(N)) and sorted(state) == list(range(N))
    assert log[-1][0] == tour_value(best)
    assert min(row[0] for row in log) == log[-1][0] or name == "annealing"


@pytest.mark.parametrize("kind", KINDS)
def test_delta_callback_gets_the_documented_kind_and_positions(kind):
    seen = []
    reference = Tour(TABLE)

    def delta(state, code, i, j):
        before = list(state)
        d = reference.delta(before, code, i, j)
        seen.append((code, i, j))
        return d

    problem = P.array_problem(KINDS[kind](1), E.custom(N, reference.value, delta=delta))
    L.steepest_descent(True, problem, T.max_iterations(1)).run()
    assert {code for code, _, _ in seen} == {CODES[kind]}
    moves = {(i, j) for _, i, j in seen}
    if kind == "or_opt":
        assert {j >> POSITION_BITS for _, j in moves} == set(range(10))
    else:
        first = 1 if kind == "swap_tsp" else 0
        assert moves == {(i, j) for i in range(first, N) for j in range(i + 1, N)}


def test_rating_by_value_costs_one_call_per_rated_move():
    objective = Tour(TABLE)
    problem = P.array_problem(M.swap(1), E.custom(N, objective.value))
    L.steepest_descent(True, problem, T.max_iterations(1)).run()
    moves = N * (N - 1) // 2
    # One call per move, plus the state's own value a few times.
    assert moves < objective.calls <= moves + 4


def test_benchmark_and_set_eval_type_take_it():
    problem = P.array_problem(M.reverse(2), E.tsp(TABLE))
    problem.set_eval_type(E.custom(N, tour_value, delta=tour_delta))
    assert problem.eval() == tour_value(list(range(N)))
    with pytest.raises(ValueError, match="size"):
        problem.set_eval_type(E.custom(N + 1, tour_value))
    runs = vornik.benchmark(
        [L.steepest_descent(True, problem, T.always_true())], [problem], runs=2, seeds=[1, 2]
    )
    for row in runs[0][0]:
        assert row[-1][1] == min(r[1] for r in row)


def test_state_round_trips_through_set_state():
    problem = P.array_problem(M.swap(1), E.custom(N, tour_value))
    start = [3, 1, 4, 0, 5, 8, 2, 6, 7]
    problem.set_state(start)
    assert problem.state() == start and problem.eval() == tour_value(start)


# ---- faults ------------------------------------------------------------------


class Boom(Exception):
    pass


class Failing(Tour):
    """A tour that raises at its `after`-th call of `where`."""

    def __init__(self, after, where="value"):
        super().__init__(TABLE)
        self.after, self.where, self.count = after, where, 0

    def tick(self, where):
        if where == self.where:
            self.count += 1
            if self.count == self.after:
                raise Boom("call %d of %s" % (self.count, where))

    def value(self, state):
        self.tick("value")
        return super().value(state)

    def delta(self, state, kind, i, j):
        self.tick("delta")
        return super().delta(state, kind, i, j)


def frames_of(exc):
    return [f.name for f in traceback.extract_tb(exc.__traceback__)]


@pytest.mark.parametrize("where", ["value", "delta"])
@pytest.mark.parametrize("name", SEARCHES)
def test_an_exception_in_a_callback_ends_the_run_with_it(name, where):
    failing = Failing(30, where)
    evaluation = E.custom(N, failing.value, delta=failing.delta if where == "delta" else None)
    problem = P.array_problem(move_type(name, "swap"), evaluation)
    with pytest.raises(Boom, match="^call 30 of %s$" % where) as caught:
        search(name, problem).run()
    assert caught.type is Boom
    assert "tick" in frames_of(caught.value)
    # The problem holds permutations with the values the objective gives.
    state, best = problem.state(), problem.best_state()
    assert sorted(state) == list(range(N)) and sorted(best) == list(range(N))
    assert problem.eval() == tour_value(state)
    # The best state is no worse than where the run started.
    assert tour_value(best) <= tour_value(list(range(N)))
    # The next run works and reports the states it leaves.
    failing.after = -1
    log = search(name, problem).run()
    assert log[-1][1] == tour_value(problem.best_state())


@pytest.mark.parametrize("where", ["value", "delta"])
def test_the_exception_raised_is_the_very_object_with_the_callbacks_own_frames(where):
    raised = Boom("mine")

    def value(state):
        if where == "value":
            raise raised
        return tour_value(state)

    def delta(state, kind, i, j):
        raise raised

    problem = P.array_problem(M.swap(1), E.custom(N, value, delta=delta))
    with pytest.raises(Boom) as caught:
        L.steepest_descent(True, problem, T.always_true()).run()
    assert caught.value is raised and raised.__context__ is None
    frames = traceback.extract_tb(caught.value.__traceback__)
    # Nothing of the library's own between the run and the callback.
    assert frames[-1].name == where and frames[-2].name == frames[0].name
    assert all(f.filename == __file__ for f in frames)


def test_a_failure_in_one_thread_is_not_reported_by_another_sharing_the_callables():
    # Two threads, one evaluation: one thread's callback fails again and again
    # while the other's returns NaN, a result that is no failure.
    errors = []

    def value(state):
        if threading.current_thread().name == "failing":
            raise Boom("failing thread")
        return float("nan")

    evaluation = E.custom(N, value)

    def failing():
        try:
            for _ in range(200):
                with pytest.raises(Boom, match="failing thread"):
                    search("steepest", P.array_problem(M.swap(1), evaluation)).run()
        except BaseException as exc:  # noqa: B036 - reported below
            errors.append(exc)

    def quiet():
        try:
            for seed in range(20):
                problem = P.array_problem(M.swap(seed), evaluation)
                L.simulated_annealing(
                    30,
                    True,
                    problem,
                    T.max_iterations(2000),
                    vornik.Cooling.geometric_cooling(0.9),
                    vornik.IterationsPerTemp.cnst_iter_temp(10),
                ).run()
        except BaseException as exc:  # noqa: B036 - reported below
            errors.append(exc)

    threads = [threading.Thread(target=failing, name="failing"), threading.Thread(target=quiet)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not any(t.is_alive() for t in threads)
    assert errors == []


def test_an_interrupted_annealing_keeps_the_state_before_the_rated_move():
    failing = Failing(40)
    states = []
    real = failing.value

    def value(state):
        states.append(list(state))
        return real(state)

    problem = P.array_problem(M.swap(1), E.custom(N, value))
    with pytest.raises(Boom):
        search("annealing", problem).run()
    # The last call rated a move: the state is the one that move started from,
    # known to the rating before the failing call.
    state = problem.state()
    assert state != states[-1]
    assert state in states[:-1]
    assert sorted(state) == list(range(N))


def test_eval_raises_the_callback_exception_and_the_next_call_works():
    failing = Failing(1)
    problem = P.array_problem(M.swap(1), E.custom(N, failing.value))
    with pytest.raises(Boom, match="call 1 of value"):
        problem.eval()
    assert problem.eval() == tour_value(list(range(N)))


def test_ctrl_c_inside_a_callback_is_the_keyboard_interrupt(sigint_raises):
    calls = [0]

    def value(state):
        calls[0] += 1
        if calls[0] == 20:
            os.kill(os.getpid(), signal.SIGINT)
        return tour_value(state)

    problem = P.array_problem(M.swap(1), E.custom(N, value))
    with pytest.raises(KeyboardInterrupt):
        L.tabu_search(True, problem, T.max_iterations(10**6)).run()
    assert problem.eval() == tour_value(problem.state())


@pytest.mark.parametrize("returned", ["1.5", None, 2j, [1.0], b"x"], ids=repr)
@pytest.mark.parametrize("where", ["value", "delta"])
def test_a_result_that_is_no_real_number_is_a_type_error_naming_the_callback(where, returned):
    def bad_value(state):
        return returned

    def bad_delta(state, kind, i, j):
        return returned

    if where == "value":
        evaluation = E.custom(N, bad_value)
    else:
        evaluation = E.custom(N, tour_value, delta=bad_delta)
    problem = P.array_problem(M.swap(1), evaluation)
    with pytest.raises(TypeError) as caught:
        L.steepest_descent(True, problem, T.always_true()).run()
    text = str(caught.value)
    assert "'%s' callback" % where in text and "bad_%s" % where in text
    assert repr(returned) in text and "not a real number" in text
    assert problem.state() == list(range(N))


@pytest.mark.parametrize("returned", [float("nan"), float("inf"), -float("inf"), 3, True])
def test_nan_infinities_and_ints_are_values(returned):
    problem = P.array_problem(M.swap(1), E.custom(N, lambda s: returned))
    result = problem.eval()
    assert result == float(returned) or (result != result and returned != returned)
    L.steepest_descent(True, problem, T.always_true()).run()


def test_a_kept_view_is_dead_and_a_kept_buffer_keeps_its_own_state():
    kept = []

    def value(state):
        assert len(state) == N and list(state) == [state[k] for k in range(N)]
        with pytest.raises(TypeError):
            state[0] = 5
        m = memoryview(state)
        assert m.readonly and m.format == "I" and m.itemsize == 4 and m.tolist() == list(state)
        kept.append((state, m, list(state)))
        return tour_value(state)

    problem = P.array_problem(M.swap(1), E.custom(N, value))
    L.steepest_descent(True, problem, T.max_iterations(1)).run()
    assert len(kept) > 10
    for view, buffer, copied in kept:
        with pytest.raises(ValueError, match="valid only during the call"):
            len(view)
        with pytest.raises(ValueError):
            list(view)
        assert buffer.tolist() == copied
    assert len({id(view) for view, _, _ in kept}) == len(kept)
    assert problem.eval() == tour_value(problem.state())


def test_an_empty_state_is_an_empty_view():
    seen = []

    def value(state):
        seen.append((len(state), list(state), memoryview(state).tolist(), repr(state)))
        with pytest.raises(IndexError):
            state[0]
        return 1.5

    problem = P.array_problem(M.swap(1), E.custom(0, value))
    assert problem.eval() == 1.5
    assert seen == [(0, [], [], "<vornik state view of 0 elements>")]


def test_numpy_reads_the_view_without_a_copy_and_cannot_write_it():
    np = pytest.importorskip("numpy")
    arrays = []

    def value(state):
        a = np.asarray(state)
        assert a.dtype == np.uint32 and a.shape == (N,)
        with pytest.raises(ValueError):
            a[0] = 1
        arrays.append((a, a.tolist()))
        return float(np.asarray(TABLE)[a, np.roll(a, -1)].sum())

    problem = P.array_problem(M.reverse(1), E.custom(N, value))
    log = L.steepest_descent(True, problem, T.always_true()).run()
    assert log[-1][1] == tour_value(problem.state())
    assert all(a.tolist() == copied for a, copied in arrays)


# ---- pickling, copies, references, threads -----------------------------------


@pytest.mark.parametrize("with_delta", [False, True])
def test_module_level_callables_pickle_and_copies_share_them(with_delta):
    evaluation = E.custom(N, tour_value, delta=tour_delta if with_delta else None)
    problem = P.array_problem(M.reverse(4), evaluation)
    problem.set_state([2, 0, 1, 3, 4, 5, 6, 7, 8])
    for other in (
        pickle.loads(pickle.dumps(problem)),
        copy.copy(problem),
        copy.deepcopy(problem),
        P.array_problem(M.reverse(4), pickle.loads(pickle.dumps(evaluation))),
    ):
        other.set_state(problem.state())
        assert other.eval() == problem.eval()
        a = search("steepest", other).run()
        b = search("steepest", copy.deepcopy(problem)).run()
        assert [r[1:] for r in a] == [r[1:] for r in b]


def test_local_callables_refuse_to_pickle_with_picklings_own_error():
    evaluation = E.custom(N, lambda s: 0.0)
    with pytest.raises((pickle.PicklingError, AttributeError, TypeError)):
        pickle.dumps(evaluation)
    with pytest.raises((pickle.PicklingError, AttributeError, TypeError)):
        pickle.dumps(P.array_problem(M.swap(1), evaluation))
    assert copy.deepcopy(evaluation) is not None


def test_wrong_arguments_are_type_errors():
    with pytest.raises(TypeError, match="'value'"):
        E.custom(N, 3.0)
    with pytest.raises(TypeError, match="'delta'"):
        E.custom(N, tour_value, delta="no")
    with pytest.raises(TypeError, match="user_data"):
        E.custom(N, tour_value, user_data=5)
    with pytest.raises(TypeError):
        E.custom(N, tour_value, tour_delta)  # delta is keyword-only


@pytest.mark.skipif(IS_PYPY, reason="PyPy has no meaningful sys.getrefcount")
def test_references_are_released_with_the_last_copy():
    def value(state):
        return float(state[0])

    def delta(state, kind, i, j):
        return 0.0

    before = sys.getrefcount(value), sys.getrefcount(delta)
    for _ in range(300):
        evaluation = E.custom(N, value, delta=delta)
        problem = P.array_problem(M.swap(1), evaluation)
        twin = copy.deepcopy(problem)
        L.steepest_descent(True, twin, T.max_iterations(2)).run()
        del evaluation
        assert sys.getrefcount(value) > before[0]
        del problem, twin
    gc.collect()
    assert (sys.getrefcount(value), sys.getrefcount(delta)) == before


def test_callables_are_let_go_with_the_last_copy():
    # Weak references, so that PyPy (no reference counts) is checked too.
    class Value:
        def __call__(self, state):
            return float(state[0])

    class Delta:
        def __call__(self, state, kind, i, j):
            return 0.0

    value, delta = Value(), Delta()
    alive = weakref.ref(value), weakref.ref(delta)
    problem = P.array_problem(M.swap(1), E.custom(N, value, delta=delta))
    twin = copy.deepcopy(problem)
    L.steepest_descent(True, twin, T.max_iterations(2)).run()
    del value, delta
    for _ in range(3):
        gc.collect()
    assert all(ref() is not None for ref in alive)
    del problem, twin
    for _ in range(3):
        gc.collect()
    assert all(ref() is None for ref in alive)


def test_python_callbacks_from_several_threads():
    results, errors = {}, []

    def work(k):
        try:
            problem = P.array_problem(M.reverse(k), E.custom(N, tour_value, delta=tour_delta))
            log = search("annealing", problem).run()
            results[k] = (log[-1][1], tour_value(problem.best_state()))
        except BaseException as exc:  # noqa: B036 - reported below
            errors.append(exc)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not errors and len(results) == 4
    assert all(reported == actual for reported, actual in results.values())


NESTED_CHILD = """
import vornik
E, P, M, L, T = (vornik.Evaluation, vornik.Problem, vornik.MoveType, vornik.LocalSearch,
                 vornik.Termination)
inner = P.array_problem(M.swap(1), E.custom(5, lambda s: float(s[0])))

def value(state):
    # Another problem's eval() and a whole run, from inside a callback.
    before = inner.eval()
    L.steepest_descent(True, inner, T.max_iterations(2)).run()
    return before - inner.eval() + state[0]

def delta(state, kind, i, j):
    return inner.eval() - inner.eval()

for seed in range(30):
    for evaluation in (E.custom(5, value), E.custom(5, value, delta=delta)):
        outer = P.array_problem(M.swap(seed), evaluation)
        L.steepest_descent(True, outer, T.max_iterations(3)).run()
        print(outer.eval(), outer.state())
"""


def test_a_callback_may_call_the_library_itself():
    # In a child: a wrong idea of who holds the interpreter lock hangs.
    done = python_child(NESTED_CHILD, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n") == ["0.0 [0, 1, 2, 3, 4]"] * 60 + [""]


LONG_NESTED_CHILD = """
import sys, time
import vornik
E, P, M, L, T = (vornik.Evaluation, vornik.Problem, vornik.MoveType, vornik.LocalSearch,
                 vornik.Termination)
where, inner_kind = sys.argv[1], sys.argv[2]
table = [[abs(a - b) for b in range(6)] for a in range(6)]
if inner_kind == "custom":
    inner_eval = E.custom(6, lambda s: float(sum(k * x for k, x in enumerate(s))))
else:
    inner_eval = E.tsp(table)
inner = P.array_problem(M.swap(2), inner_eval)
started, nested = [None], [0]

def objective(state):
    return float(sum(k * x for k, x in enumerate(state)) % 7)

def maybe_nest():
    # Once the outer run has let go of the lock (its first check comes after
    # a millisecond), a run long enough to let go itself, twice.
    if nested[0] < 2 and time.monotonic() - started[0] > 0.03:
        nested[0] += 1
        L.tabu_search(True, inner, T.time_limit(0.03)).run(log=False)

def value(state):
    if where == "value":
        maybe_nest()
    return objective(state)

def delta(state, kind, i, j):
    if where == "delta":
        maybe_nest()
    s = list(state)
    s[i], s[j] = s[j], s[i]
    return objective(s) - objective(state)

rated = E.custom(6, value) if where == "value" else E.custom(6, value, delta=delta)
outer = P.array_problem(M.swap(1), rated)
started[0] = time.monotonic()
rows = L.tabu_search(True, outer, T.time_limit(0.2)).run(log=False)
print(nested[0], rows[-1][1] == objective(outer.best_state()))
"""


@pytest.mark.parametrize("inner_kind", ["custom", "tsp"])
@pytest.mark.parametrize("where", ["value", "delta"])
def test_a_callback_may_run_a_search_long_enough_to_let_go_of_the_lock(where, inner_kind):
    # The nested run let go of the lock and took it back, and the outer run
    # then took back a lock its thread already held: the interpreter hung.
    done = python_child(LONG_NESTED_CHILD, where, inner_kind, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "2 True\n"


BENCHMARK_WAIT_CHILD = """
import sys, threading, time
import vornik
E, P, M, L, T = (vornik.Evaluation, vornik.Problem, vornik.MoveType, vornik.LocalSearch,
                 vornik.Termination)
busy_kind = sys.argv[1]
table = [[abs(a - b) for b in range(6)] for a in range(6)]
busy = P.array_problem(
    M.swap(1), E.tsp(table) if busy_kind == "tsp" else E.custom(6, lambda s: float(s[0]))
)
started = threading.Event()

def other():
    started.set()
    L.tabu_search(True, busy, T.time_limit(0.4)).run(log=False)

rated = P.array_problem(M.swap(2), E.custom(6, lambda s: float(sum(k * x for k, x in enumerate(s)) % 7)))
search = L.tabu_search(True, rated, T.time_limit(0.1))
thread = threading.Thread(target=other)
thread.start()
started.wait()
time.sleep(0.05)
# The first run's callbacks keep the lock; the second waits for the problem
# the other thread is running.
result = vornik.benchmark([search], [rated, busy], runs=1, log=False)
thread.join()
print(len(result), len(result[0]), file=sys.stderr)
"""


@pytest.mark.parametrize("busy_kind", ["tsp", "custom"])
def test_a_benchmark_over_python_callbacks_may_wait_for_a_problem_in_use(busy_kind):
    # The wait took back a lock the callbacks had kept and marked it as not
    # kept: the benchmark's next check waited for a lock its thread held.
    done = python_child(BENCHMARK_WAIT_CHILD, busy_kind, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stderr == "1 2\n"


def test_progress_is_heard_while_python_callbacks_hold_the_lock():
    # The run keeps the interpreter lock between callback calls; the progress
    # callback (every half second) and another Python thread must still run.
    rows, ticks, stop = [], [0], threading.Event()

    def other():
        while not stop.is_set():
            ticks[0] += 1
            stop.wait(0.01)

    thread = threading.Thread(target=other)
    thread.start()
    try:
        problem = P.array_problem(M.reverse(1), E.custom(N, tour_value, delta=tour_delta))
        search = L.simulated_annealing(
            30,
            True,
            problem,
            T.time_limit(1.2),
            vornik.Cooling.geometric_cooling(0.999),
            vornik.IterationsPerTemp.cnst_iter_temp(1000),
        )
        log = search.run(progress=rows.append)
    finally:
        stop.set()
        thread.join(10)
    assert rows and ticks[0] > 10
    assert all(row[1] >= log[-1][1] for row in rows)
    assert log[-1][1] == tour_value(problem.best_state())
