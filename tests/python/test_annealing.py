"""Simulated annealing: runs at temperature 0 replayed with the seeded moves, the
integer cooling schedule seen through min_temp, acceptance of worsening moves, the
best-value rules and the criteria it does not consult."""

import math
import random
import zlib

import pytest

import vornik
from conftest import (
    InternalFailure,
    RefRng,
    annealing_run,
    goal_crit,
    make_evaluation,
    make_move_type,
    make_termination,
    random_instance,
    read_state,
    same_rows,
    sym_matrix,
    values,
)

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)


def annealing(problem, rule, start_temp=0, minimize=True, alpha=0.9, per_level=10):
    return L.simulated_annealing(
        start_temp,
        minimize,
        problem,
        make_termination(rule),
        vornik.Cooling.geometric_cooling(alpha),
        vornik.IterationsPerTemp.cnst_iter_temp(per_level),
    )


@pytest.mark.parametrize(
    "ekind,symmetric",
    [("tsp", True), ("tsp", False), ("qap", True), ("qap", False), ("empty_bins", True)],
)
@pytest.mark.parametrize("move", ["swap", "reverse", "swap_tsp"])
@pytest.mark.parametrize("minimize", [True, False])
def test_runs_at_temperature_zero_follow_the_seeded_moves(ekind, symmetric, move, minimize):
    """At temperature 0 a worsening move is always refused, so a run is fixed by the
    problem's seeded moves: each non-worsening one is applied and logged."""
    rnd = random.Random(zlib.crc32(repr((ekind, symmetric, move, minimize)).encode()))
    for per_level in (1, 4, 50):
        n = rnd.randint(3, 7)
        seed = rnd.getrandbits(64)
        inst = random_instance(ekind, n, rnd, symmetric)
        p = P.array_problem(make_move_type(move, seed), make_evaluation(inst))
        rule = ("iters", rnd.randint(20, 90))
        s = annealing(p, rule, 0, minimize, per_level=per_level)
        rng, state = RefRng(seed), tuple(range(n))
        for _ in range(2):  # the second run goes on with the state and the moves left
            crit = goal_crit(rule, minimize)
            expected, state = annealing_run(inst, move, rng, state, minimize, crit, per_level)
            assert values(s.run()) == expected
            assert read_state(p, n, inst) == state


@pytest.mark.parametrize(
    "ekind,symmetric", [("tsp", True), ("tsp", False), ("qap", False), ("empty_bins", True)]
)
@pytest.mark.parametrize("move", ["swap", "reverse", "swap_tsp"])
@pytest.mark.parametrize("minimize", [True, False])
def test_seeded_runs_replay_their_acceptance_draws(ekind, symmetric, move, minimize):
    """Above temperature 0 a seeded run is fixed too: its acceptance draws follow the
    move generator as it stands when the run starts, which the reference derives
    independently; the moves are exactly those the seed draws without annealing."""
    rnd = random.Random(zlib.crc32(repr(("hot", ekind, symmetric, move, minimize)).encode()))
    for start_temp, alpha in ((3, 0.9), (40, 0.97), (5000, 0.5)):
        n = rnd.randint(4, 8)
        seed = rnd.getrandbits(64)
        inst = random_instance(ekind, n, rnd, symmetric)
        p = P.array_problem(make_move_type(move, seed), make_evaluation(inst))
        rule = ("iters", rnd.randint(60, 200))
        s = annealing(p, rule, start_temp, minimize, alpha, per_level=7)
        rng, state = RefRng(seed), tuple(range(n))
        for _ in range(2):  # the second run follows the generator where the first left it
            crit = goal_crit(rule, minimize)
            expected, state = annealing_run(
                inst, move, rng, state, minimize, crit, 7, start_temp, alpha
            )
            assert same_rows(values(s.run()), expected)
            assert read_state(p, n, inst) == state


def hot_log(problem):
    return values(annealing(problem, ("iters", 3000), 10**6, alpha=1.0, per_level=50).run())


def test_only_seeded_move_types_make_annealing_repeatable():
    """At a temperature where about half the worsening moves pass, two problems with
    identical moves give identical runs exactly when their move type was seeded: at
    construction, by set_seed or by the benchmark; entropy keeps entropy."""
    ev = E.tsp(sym_matrix(30, 4, 1, 10**6))
    seeded, unseeded = M.reverse(seed=11), M.reverse()
    pairs = [P.array_problem(seeded, ev), P.array_problem(seeded, ev)]
    assert hot_log(pairs[0]) == hot_log(pairs[1])

    pairs = [P.array_problem(unseeded, ev), P.array_problem(unseeded, ev)]
    assert hot_log(pairs[0]) != hot_log(pairs[1])
    for p in pairs:
        p.reset()
        p.set_seed(5)
    assert hot_log(pairs[0]) == hot_log(pairs[1])
    for p in pairs:
        p.reset()
        p.set_move_type(unseeded)  # back to entropy, with the same moves in both
    assert hot_log(pairs[0]) != hot_log(pairs[1])

    s = annealing(pairs[0], ("iters", 2000), 10**6, alpha=1.0, per_level=50)
    calls = [vornik.benchmark([s], pairs, seeds=[1, 2, 1]) for _ in range(2)]
    first, second = ([[values(log) for log in per_seed] for per_seed in c[0]] for c in calls)
    assert first == second
    assert first[0] == first[1]  # same moves, same draws: the problems are alike
    assert first[0][0] == first[0][2] != first[0][1]


def test_temperature_zero_never_worsens_with_entropy_seeded_moves():
    for minimize in (True, False):
        p = P.array_problem(M.reverse(), E.tsp(sym_matrix(8, 6)))
        log = values(annealing(p, ("iters", 300), 0, minimize).run())
        currents = [row[1] for row in log]
        assert currents == sorted(currents, reverse=minimize)
        assert p.eval() == currents[-1]


@pytest.mark.parametrize("minimize", [True, False])
def test_positive_temperature_keeps_values_and_best_consistent(minimize):
    """Every accepted move writes a row, so the best of each row is the best current
    value logged so far, and the last current value is the value of the state left."""
    rnd = random.Random(3)
    for _ in range(5):
        inst = random_instance(rnd.choice(["tsp", "qap"]), 7, rnd, rnd.random() < 0.5)
        p = P.array_problem(M.swap(), make_evaluation(inst))
        log = values(annealing(p, ("iters", 400), 30, minimize, alpha=0.95).run())
        pick = min if minimize else max
        for k in range(len(log) - 1):
            assert log[k][0] == pick(row[1] for row in log[: k + 1])
        assert log[-1][2] == 400 and log[-1][:2] == (log[-2][0], log[-2][1])
        assert p.eval() == log[-1][1]


SCHEDULE_100_09 = [
    90,
    81,
    73,
    66,
    59,
    53,
    48,
    43,
    39,
    35,
    32,
    29,
    26,
    23,
    21,
    19,
    17,
    15,
    14,
    13,
    12,
    11,
    10,
    9,
    8,
    7,
    6,
    5,
]


@pytest.mark.parametrize("level,temperature", list(enumerate(SCHEDULE_100_09, 1)))
def test_cooling_from_100_by_09(level, temperature):
    """min_temp(t) ends the run after the first level that cools to t or below; one
    move per level makes the number of levels the final iteration."""
    p = P.array_problem(M.swap(1), E.tsp(sym_matrix(6)))
    log = annealing(p, ("temp", temperature), 100, per_level=1).run()
    assert log[-1][3] == level


@pytest.mark.parametrize(
    "start,alpha,rule,levels",
    [
        (100, 0.9, ("temp", 5), 28),
        # 5 is the fixed point: 0.9 * 5 = 4.5 rounds up
        (100, 0.9, ("and", ("iters", 90), ("temp", 4)), 90),
        (100, 0.9, ("and", ("iters", 90), ("temp", 5)), 28),
        (100, 0.9, ("or", ("temp", 5)), 28),
        (100, 0.99, ("temp", 50), 50),
        (100, 0.99, ("and", ("iters", 80), ("temp", 49)), 80),
        (100, 0.5, ("temp", 1), 7),
        (3, 0.9, ("temp", 5), 1),  # the first level always runs
        (0, 0.9, ("temp", 0), 1),
        (100, 0.0, ("temp", 0), 1),
        (100, -1.0, ("temp", 0), 1),  # a negative product saturates to 0
        (100, float("nan"), ("temp", 0), 1),
        # heating: 2 ** 31 read as a signed temperature is negative
        (1, 2.0, ("temp", 0), 31),
        # 4.5e9 saturates to 4294967295, read as -1
        (3000000000, 1.5, ("temp", -1), 1),
        (3000000000, 1.5, ("and", ("iters", 5), ("temp", -2)), 5),
    ],
)
@pytest.mark.parametrize("per_level", [1, 3])
def test_schedule_and_temperature_criteria(start, alpha, rule, levels, per_level):
    p = P.array_problem(M.swap(1), E.tsp(sym_matrix(6)))
    s = annealing(p, rule, start, alpha=alpha, per_level=per_level)
    expected = min(levels * per_level, rule[1][1]) if rule[0] == "and" else levels * per_level
    assert s.run()[-1][3] == expected
    assert s.run()[-1][3] == expected  # every run starts again from start_temp


def test_levels_without_moves_only_cool():
    p = P.array_problem(M.swap(1), E.tsp(sym_matrix(6)))
    v = p.eval()
    assert values(annealing(p, ("temp", 5), 100, per_level=0).run()) == [(v, v, 0), (v, v, 0)]


@pytest.mark.parametrize("rule", [("must_improve",), ("no_improve", 0)])
def test_improvement_criteria_are_never_consulted(rule):
    p = P.array_problem(M.swap(), E.tsp(sym_matrix(6)))
    log = annealing(p, ("and", rule, ("iters", 50)), 20, per_level=7).run()
    assert log[-1][3] == 50


@pytest.mark.parametrize("minimize", [True, False])
def test_equal_moves_are_always_applied(minimize):
    flat = [[0.0 if p == q else 2.0 for q in range(5)] for p in range(5)]
    p = P.array_problem(M.swap(), E.tsp(flat))
    log = values(annealing(p, ("iters", 25), 0, minimize).run())
    assert log == [(10.0, 10.0, 0)] + [(10.0, 10.0, i) for i in range(25)] + [(10.0, 10.0, 25)]


@pytest.mark.parametrize("minimize,best", [(True, 1.0), (False, float("nan"))])
def test_nan_current_is_a_new_best_only_when_maximising(minimize, best):
    """Both moves between the two states have a NaN delta, which counts as not
    worsening; a NaN current beats the best only under the maximising rule (>=)."""
    nan = float("nan")
    p = P.array_problem(M.swap(), E.qap([[0, 1], [0, 0]], [[0, 1], [nan, 0]]))
    log = values(annealing(p, ("iters", 4), 0, minimize).run())
    expected = [(1.0, 1.0, 0)] + [(best, nan, i) for i in range(4)] + [(best, nan, 4)]
    assert same_rows(log, expected)


# Two states: LOW = (0, 1) and HIGH = (1, 0), w apart; the only move swaps them. From
# the worse state the move always improves, from the better one it worsens by w.
@pytest.mark.parametrize("w,temperature", [(10, 10), (5, 10), (30, 10), (1, 100)])
@pytest.mark.parametrize("minimize", [True, False])
def test_worsening_move_is_accepted_with_probability_e_to_minus_w_over_t(w, temperature, minimize):
    tries = 20000
    flow = [[0.0, 0.0], [float(w), 0.0]] if minimize else [[0.0, float(w)], [0.0, 0.0]]
    p = P.array_problem(M.swap(), E.qap([[0.0, 1.0], [0.0, 0.0]], flow))
    good = p.eval()
    # alpha 1 keeps the temperature
    log = annealing(p, ("iters", tries), temperature, minimize, 1.0, tries).run()
    assert log[-1][3] == tries
    moves = [row[2] for row in log[1:-1]]
    worsening = sum(1 for v in moves if v != good)
    # every try from the worse state is logged as a move back
    tries_from_good = tries - (len(moves) - worsening)
    rate = worsening / tries_from_good
    assert abs(rate - math.exp(-w / temperature)) < 0.03
    assert all(row[1] == good for row in log)  # the best never moves
    assert p.eval() == log[-1][2]


def test_multi_neighbor_fails_at_the_first_draw():
    p = P.array_problem(M.multi_neighbor([M.swap()]), E.tsp(sym_matrix(4)))
    s = annealing(p, ("iters", 5), 10)
    with pytest.raises(InternalFailure) as info:
        s.run()
    assert info.value.args == ("MultiNeighbor doesn't support get_move",)
    with pytest.raises(InternalFailure):
        p.eval()


@pytest.mark.parametrize(
    "move,inst",
    [
        ("swap", ("tsp", [[3.0]])),
        ("reverse", ("empty_bins", [], 4.0)),
        ("swap_tsp", ("tsp", [[0.0, 1.0], [1.0, 0.0]])),
    ],
)
def test_no_move_to_draw_fails_the_run(move, inst):
    p = P.array_problem(make_move_type(move, 1), make_evaluation(inst))
    bystander = P.array_problem(M.swap(1), E.tsp(sym_matrix(4)))
    s = annealing(p, ("iters", 3), 5)
    with pytest.raises(InternalFailure):
        s.run()
    for call in (s.run, p.eval):
        with pytest.raises(InternalFailure):
            call()
    assert len(annealing(bystander, ("iters", 3), 5).run()) >= 2
