"""Robust tabu search: whole plain runs replayed on a plain model of its rules (every
delta summed afresh, the same seeded generator), the default search with its phase
restarts (it ends on its best state, repeatably, and reaches the published optima of
small QAPLIB instances), the brute-force optimum of small instances, repeatability
under a seed, the starting state, the log and the argument errors."""

import itertools
import pickle
import random
from pathlib import Path

import pytest

import vornik
from conftest import RefRng, make_evaluation, random_instance, read_state, ref_value

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)


def rts_model(inst, state, minimize, seed, moves, tenure, horizon, aspiration=True):
    """The rows a run writes (without elapsed times) and the state it leaves.

    A swap (r, s) is tabu when both values it moves would go back, before their
    tenure ends, to a position they left. Aspired swaps (a new best, with aspiration
    on) and forced ones (an assignment unmade for `horizon` iterations past its
    tenure) come first, then the swaps that are not tabu, then all: the smallest
    delta of the first non-empty group, the first in row order on ties."""
    n = len(state)
    rng = RefRng(seed)
    lo, hi = tenure
    sign = 1.0 if minimize else -1.0
    a = list(state)
    # Assignments never made count as left at staggered times before iteration 0.
    until = {(r, a[s]): -1 - (r * n + s) for r in range(n) for s in range(n)}
    current = best = ref_value(inst, a)
    rows = [(current, current, 0)]
    it = 0
    while it < moves:
        groups = [None, None, None]
        for r in range(n):
            for s in range(r + 1, n):
                b = list(a)
                b[r], b[s] = b[s], b[r]
                d = sign * (ref_value(inst, b) - current)
                to_r, to_s = until[(r, a[s])], until[(s, a[r])]
                tabu = to_r > it and to_s > it
                forced = horizon > 0 and (to_r < it - horizon or to_s < it - horizon)
                aspired = forced or (aspiration and d < sign * (best - current))
                for k, ok in enumerate((aspired, not tabu, True)):
                    if ok and (groups[k] is None or d < groups[k][0]):
                        groups[k] = (d, r, s)
        chosen = next((g for g in groups if g is not None), None)
        if chosen is None:
            break
        _, r, s = chosen
        until[(r, a[r])] = it + lo + rng.below(hi - lo + 1)
        until[(s, a[s])] = it + lo + rng.below(hi - lo + 1)
        a[r], a[s] = a[s], a[r]
        current = ref_value(inst, a)
        if sign * current < sign * best:
            best = current
            rows.append((best, current, it))
        it += 1
    rows.append((best, current, it))
    return rows, tuple(a)


def full_sum_instance(n, rnd, symmetric):
    """A qap_full instance with negative entries and non-zero diagonals."""

    def matrix():
        m = [[float(rnd.randint(-5, 20)) for _ in range(n)] for _ in range(n)]
        if symmetric:
            m = [[m[min(p, q)][max(p, q)] for q in range(n)] for p in range(n)]
        return m

    return ("qap_full", matrix(), matrix())


def rows_of(log):
    return [(b, c, i) for _, b, c, i in log]


@pytest.mark.parametrize(
    "kind,symmetric",
    [
        ("qap", True),
        ("qap", False),
        ("qap_full", True),
        ("qap_full", False),
        ("tsp", False),
        ("empty_space_exp", True),
    ],
)
@pytest.mark.parametrize("minimize", [True, False])
def test_runs_match_the_model(kind, symmetric, minimize):
    """The quadratic assignment kinds go through the incremental table, the others
    through the problem's deltas; both must make exactly the model's moves. A
    second run continues from where the first stopped."""
    rnd = random.Random(f"{kind}{symmetric}{minimize}")
    for n, horizon in [(2, 0), (5, 0), (6, 30), (7, 8)]:
        if kind == "qap_full":
            inst = full_sum_instance(n, rnd, symmetric)
        else:
            inst = random_instance(kind, n, rnd, symmetric)
        p = P.array_problem(M.reverse(1), make_evaluation(inst))
        s = L.robust_tabu_search(
            minimize,
            p,
            T.max_iterations(60),
            7,
            tenure_min=1,
            tenure_max=3,
            diversification=horizon,
            perturb=False,
        )
        state = tuple(range(n))
        for _ in range(2):
            expected, state = rts_model(inst, state, minimize, 7, 60, (1, 3), horizon)
            assert rows_of(s.run()) == expected
            assert read_state(p, n, inst) == state


def test_aspiration_off_is_the_model_without_it():
    rnd = random.Random(5)
    inst = random_instance("qap", 6, rnd, False)
    p = P.array_problem(M.swap(1), make_evaluation(inst))
    s = L.robust_tabu_search(
        True,
        p,
        T.max_iterations(80),
        3,
        tenure_min=4,
        tenure_max=9,
        aspiration=False,
        perturb=False,
    )
    expected, state = rts_model(
        inst, tuple(range(6)), True, 3, 80, (4, 9), 5 * 36, aspiration=False
    )
    assert rows_of(s.run()) == expected
    assert read_state(p, 6, inst) == state


@pytest.mark.parametrize("minimize", [True, False])
def test_finds_the_brute_force_optimum_of_small_instances(minimize):
    rnd = random.Random(11)
    for _ in range(3):
        inst = random_instance("qap", 7, rnd, False)
        values = [ref_value(inst, a) for a in itertools.permutations(range(7))]
        p = P.array_problem(M.swap(1), make_evaluation(inst))
        log = L.robust_tabu_search(minimize, p, T.max_iterations(2000), 1).run()
        assert log[-1][1] == (min(values) if minimize else max(values))


def test_same_seed_same_run_other_seed_other_run():
    inst = random_instance("qap", 8, random.Random(2), False)

    def one(seed):
        p = P.array_problem(M.swap(1), make_evaluation(inst))
        log = L.robust_tabu_search(True, p, T.max_iterations(300), seed).run()
        return rows_of(log), read_state(p, 8, inst)

    assert one(9) == one(9)
    assert one(9) != one(10)


def test_unseeded_runs_work():
    inst = random_instance("qap", 6, random.Random(4), True)
    p = P.array_problem(M.swap(), make_evaluation(inst))
    log = L.robust_tabu_search(True, p, T.max_iterations(20)).run()
    assert log[-1][3] == 20


def test_log_rows_and_starting_state():
    """Rows: the start, every strictly better value (best equal to current), the end.
    The run starts from the state an earlier search left."""
    inst = random_instance("qap", 9, random.Random(6), True)
    p = P.array_problem(M.swap(3), make_evaluation(inst))
    L.simulated_annealing(
        50,
        True,
        p,
        T.max_iterations(40),
        vornik.Cooling.geometric_cooling(0.9),
        vornik.IterationsPerTemp.cnst_iter_temp(10),
    ).run()
    start = p.eval()
    log = L.robust_tabu_search(True, p, T.max_iterations(100), 1).run()
    assert all(
        type(e) is int and type(b) is float and type(c) is float and type(i) is int
        for e, b, c, i in log
    )
    assert log[0][1:] == (start, start, 0)
    assert log[-1][3] == 100
    middle = log[1:-1]
    assert all(b == c for _, b, c, _ in middle)
    bests = [row[1] for row in log[:-1]]
    assert all(x > y for x, y in zip(bests, bests[1:]))
    assert [row[0] for row in log] == sorted(row[0] for row in log)
    assert log[-1][2] == p.eval()
    # No iteration at all: two rows with the current value.
    value = p.eval()
    assert (
        rows_of(L.robust_tabu_search(True, p, T.max_iterations(0), 1).run())
        == [(value, value, 0)] * 2
    )


def test_any_move_type_is_accepted():
    """Swaps are the search's own neighbourhood, whatever the problem's move type."""
    inst = random_instance("tsp", 6, random.Random(8), True)
    multi = M.multi_neighbor([M.swap(1), M.reverse(2)], [1.0, 1.0])
    p = P.array_problem(multi, make_evaluation(inst))
    s = L.robust_tabu_search(True, p, T.max_iterations(10), 1)
    assert s.run()[-1][3] == 10
    s.set_problem(P.array_problem(multi, make_evaluation(inst)))
    assert s.run()[-1][3] == 10


def test_signature_and_argument_errors():
    p = P.array_problem(M.swap(1), E.qap([[0, 1], [1, 0]], [[0, 2], [2, 0]]))
    t = T.max_iterations(1)
    assert L.robust_tabu_search.__text_signature__ == (
        "(minimize, problem, termination_function, seed=None, tenure_min=None, "
        "tenure_max=None, aspiration=True, diversification=None, perturb=True, "
        "stagnation=None)"
    )
    with pytest.raises(ValueError, match=r"tenure_min \(5\) is larger than tenure_max \(4\)"):
        L.robust_tabu_search(True, p, t, 1, tenure_min=5, tenure_max=4)
    with pytest.raises(TypeError, match="minimize"):
        L.robust_tabu_search(1, p, t)
    with pytest.raises(TypeError, match="problem"):
        L.robust_tabu_search(True, t, t)
    with pytest.raises(TypeError, match="termination_function"):
        L.robust_tabu_search(True, p, p)
    with pytest.raises(OverflowError):
        L.robust_tabu_search(True, p, t, -1)
    with pytest.raises(OverflowError):
        L.robust_tabu_search(True, p, t, tenure_max=2**32)
    with pytest.raises(TypeError, match="tenure_min"):
        L.robust_tabu_search(True, p, t, tenure_min=1.5)
    with pytest.raises(TypeError, match="aspiration"):
        L.robust_tabu_search(True, p, t, aspiration=1)
    with pytest.raises(TypeError, match="perturb"):
        L.robust_tabu_search(True, p, t, perturb=1)
    with pytest.raises(ValueError, match="stagnation must be at least 1"):
        L.robust_tabu_search(True, p, t, stagnation=0)
    with pytest.raises(OverflowError):
        L.robust_tabu_search(True, p, t, stagnation=-1)
    with pytest.raises(TypeError, match="stagnation"):
        L.robust_tabu_search(True, p, t, stagnation=2.0)
    with pytest.raises(TypeError):
        L.robust_tabu_search(True, p, t, tabu_list_size=3)
    # Equal bounds, no diversification, the largest seed: accepted. The one swap
    # keeps the value, so no row between the first and the last.
    log = L.robust_tabu_search(
        False, p, t, 2**64 - 1, tenure_min=3, tenure_max=3, diversification=0
    ).run()
    assert rows_of(log) == [(2.0, 2.0, 0), (2.0, 2.0, 1)]


# ---- the default search: phases restarted from the best assignment ------------------

QAPLIB = Path(__file__).resolve().parents[1] / "data" / "qaplib"


def test_plain_option_is_the_model_with_its_default_tenures():
    """perturb=False is the plain search with the tenures 0.9 n .. 1.1 n, however long."""
    inst = random_instance("qap", 7, random.Random(12), False)
    p = P.array_problem(M.swap(1), make_evaluation(inst))
    s = L.robust_tabu_search(True, p, T.max_iterations(400), 5, perturb=False, stagnation=3)
    expected, state = rts_model(inst, tuple(range(7)), True, 5, 400, (6, 8), 5 * 49)
    assert rows_of(s.run()) == expected
    assert read_state(p, 7, inst) == state


@pytest.mark.parametrize("minimize", [True, False])
def test_phases_end_on_the_best_state_repeatably(minimize):
    """Short phases (stagnation=4) restart many times; the run hands back its best
    state, whose value is the log's best, and the same seed gives the same run."""
    inst = random_instance("qap", 11, random.Random(3), False)

    def one(seed, stagnation=4):
        p = P.array_problem(M.swap(1), make_evaluation(inst))
        log = L.robust_tabu_search(
            minimize, p, T.max_iterations(3000), seed, stagnation=stagnation
        ).run()
        return rows_of(log), tuple(p.state()), p

    rows, state, p = one(2)
    assert rows[-1][2] == 3000
    assert rows[-1][0] == rows[-1][1] == ref_value(inst, state)
    assert tuple(p.best_state()) == state
    bests = [row[0] for row in rows[:-1]]
    assert all((x > y) if minimize else (x < y) for x, y in zip(bests, bests[1:]))
    assert one(2)[:2] == (rows, state)
    assert one(3)[0] != rows
    # One long phase under the same seed makes other moves: the restarts count.
    assert one(2, stagnation=10**9)[0] != rows


@pytest.mark.parametrize("name,optimum", [("nug12", 578), ("had12", 1652), ("chr12a", 9552)])
def test_reaches_the_published_optimum_of_small_qaplib_instances(name, optimum):
    for seed in (1, 2, 3):
        p = P.array_problem(M.swap(1), E.qap_from_qaplib(str(QAPLIB / f"{name}.dat")))
        log = L.robust_tabu_search(True, p, T.max_iterations(200000), seed).run()
        assert log[-1][1] == optimum, seed
        assert p.eval() == optimum


def test_pickled_search_keeps_its_phase_settings():
    """A restored search runs as the original: same seed, same phase settings."""
    inst = random_instance("qap", 9, random.Random(7), True)
    for options in ({"stagnation": 3}, {"perturb": False}, {}):
        p = P.array_problem(M.swap(1), make_evaluation(inst))
        s = L.robust_tabu_search(True, p, T.max_iterations(500), 4, **options)
        copy = pickle.loads(pickle.dumps(s))
        assert rows_of(copy.run()) == rows_of(s.run()), options


def test_short_clock_on_sparse_tables_walks_first_with_the_plain_tenures():
    """On a clock budget of at most 5 s over tables with many zeros, the first phase is
    the plain search (tenures 0.9 n .. 1.1 n); a longer clock, an iteration budget,
    dense tables or a tenure given leave the run as it was, and perturb=False is the
    plain search on any budget. Stagnation is large: one phase."""
    rnd = random.Random(21)
    n, moves = 10, 150

    def table(sparse):
        return [
            [
                0.0 if sparse and rnd.random() < 1 / 3 else float(rnd.randint(1, 20))
                for _ in range(n)
            ]
            for _ in range(n)
        ]

    sparse = ("qap_full", table(True), table(True))
    dense = ("qap_full", table(False), table(False))

    def clock(seconds):
        return T.multi_crit_and([T.max_sec(seconds), T.max_iterations(moves)])

    def rows(inst, termination, **options):
        p = P.array_problem(M.swap(1), make_evaluation(inst))
        return rows_of(
            L.robust_tabu_search(True, p, termination, 3, stagnation=10**9, **options).run()
        )

    expected, _ = rts_model(sparse, tuple(range(n)), True, 3, moves, (9, 11), 5 * n * n)
    got = rows(sparse, clock(5))
    assert len(expected) >= 3
    # The default search ends on its best state, the plain one where it is.
    assert got[:-1] == expected[:-1] and got[-1][0] == expected[-1][0]
    assert rows(sparse, clock(5)) == got
    before = rows(sparse, T.max_iterations(moves))
    assert before != got
    assert rows(sparse, clock(6)) == before
    assert rows(dense, clock(1)) == rows(dense, T.max_iterations(moves))
    given = {"tenure_min": 1, "tenure_max": 3}
    assert rows(sparse, clock(1), **given) == rows(sparse, T.max_iterations(moves), **given)
    # The plain search is the same on any budget.
    assert rows(sparse, clock(1), perturb=False) == expected
