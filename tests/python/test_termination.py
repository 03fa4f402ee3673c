"""Stopping criteria, seen through the runs they end: iteration and time limits,
the improvement criteria with their goals, and/or combinations, and the copies each
search keeps."""

import pytest

import vornik
from conftest import (
    RefCrit,
    descent_run,
    goal_crit,
    make_evaluation,
    make_termination,
    sym_matrix,
    tabu_run,
    values,
    vns_run,
)

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)

LONG = ("tsp", sym_matrix(7, 3))  # four swaps or reversals down to a local optimum
START = tuple(range(7))


def problem(move="reverse", inst=LONG):
    return P.array_problem(getattr(M, move)(), make_evaluation(inst))


def build(search, minimize, p, termination):
    if search == "descent":
        return L.steepest_descent(minimize, p, termination)
    if search == "tabu":
        return L.tabu_search(minimize, p, termination, 3)
    if search == "vns":
        return L.vns(minimize, p, termination)
    return L.simulated_annealing(
        10,
        minimize,
        p,
        termination,
        vornik.Cooling.geometric_cooling(0.9),
        vornik.IterationsPerTemp.cnst_iter_temp(4),
    )


def model_run(search, minimize, crit, state=START, inst=LONG, move="reverse"):
    if search == "descent":
        return descent_run(inst, move, state, minimize, crit)[0]
    if search == "tabu":
        return tabu_run(inst, move, state, minimize, crit, 3)[0]
    return vns_run(inst, move, state, minimize, crit)[0]


@pytest.mark.parametrize("search", ["descent", "tabu"])
@pytest.mark.parametrize("k", [0, 1, 2, 3, 4])
def test_iteration_limit_allows_exactly_k_moves(search, k):
    log = values(build(search, True, problem(), T.max_iterations(k)).run())
    assert len(log) == k + 2
    assert [row[2] for row in log] == [0] + list(range(k)) + [k]
    assert log == model_run(search, True, goal_crit(("iters", k), True))


@pytest.mark.parametrize("search", ["descent", "tabu", "vns", "annealing"])
@pytest.mark.parametrize("rule", [("iters", 0), ("secs", 0), ("or",), ("or", ("iters", 0))])
def test_criteria_false_from_the_start_allow_no_iteration(search, rule):
    p = problem()
    v = p.eval()
    assert values(build(search, True, p, make_termination(rule)).run()) == [(v, v, 0), (v, v, 0)]
    assert p.eval() == v


@pytest.mark.parametrize("search", ["descent", "tabu", "vns"])
@pytest.mark.parametrize("seconds", [10**6, 2**64 - 1])
def test_distant_time_limit_does_not_interfere(search, seconds):
    rule = ("and", ("iters", 6), ("secs", seconds))
    log = values(build(search, True, problem(), make_termination(rule)).run())
    assert log == model_run(search, True, goal_crit(("iters", 6), True))


RULES = [
    ("always",),
    ("must_improve",),
    ("no_improve", 0),
    ("no_improve", 1),
    ("no_improve", 3),
    ("temp", 5),  # only annealing asks the temperature
    ("and",),
    ("and", ("iters", 2), ("iters", 5)),
    ("or", ("iters", 2), ("iters", 5)),
    ("or", ("iters", 2), ("no_improve", 2)),
    ("and", ("must_improve",), ("iters", 3)),
    ("and", ("or", ("iters", 1), ("must_improve",)), ("no_improve", 4)),
    ("or", ("and",), ("iters", 0)),
    ("and", ("temp", 5), ("iters", 4)),
]


@pytest.mark.parametrize("rule", RULES)
@pytest.mark.parametrize("search", ["descent", "tabu", "vns"])
@pytest.mark.parametrize("minimize", [True, False])
def test_criteria_follow_the_model(rule, search, minimize):
    """Descent and VNS report each scan's candidate, tabu search the value it moved
    to; the improvement criteria compare in the direction of the search's goal."""
    guarded = ("and", ("iters", 40), rule)  # tabu never stops by itself
    log = values(build(search, minimize, problem(), make_termination(guarded)).run())
    assert log == model_run(search, minimize, goal_crit(guarded, minimize))


def test_non_improving_values_are_counted_since_the_start():
    """The walk meets a candidate no better than the criterion's best, then improves
    twice, then meets a second one: with no_improve(1) that second one ends the run,
    though the improvements came in between."""
    inst = (
        "qap",
        [
            [0, 3, 23, 12, 15],
            [3, 0, 4, 2, 2],
            [23, 4, 0, 0, 12],
            [12, 2, 0, 0, 17],
            [15, 2, 12, 17, 0],
        ],
        [
            [0, 29, 9, 25, 24],
            [29, 0, 1, 7, 16],
            [9, 1, 0, 17, 11],
            [25, 7, 17, 0, 8],
            [24, 16, 11, 8, 0],
        ],
    )
    kinds = ["swap_tsp", "reverse", "swap", "reverse", "swap"]
    p = P.array_problem(M.multi_neighbor([getattr(M, k)() for k in kinds]), make_evaluation(inst))
    log = values(L.vns(True, p, T.no_improve(1)).run())
    assert log == [
        (1272.0, 1272.0, 0),
        (1237.0, 1237.0, 0),
        (936.0, 936.0, 2),
        (905.0, 905.0, 3),
        (905.0, 905.0, 5),
    ]
    assert log == vns_run(inst, kinds, (0, 1, 2, 3, 4), True, goal_crit(("no_improve", 1), True))[0]


@pytest.mark.parametrize("search", ["descent", "tabu", "vns"])
def test_set_termination_keeps_the_minimising_goal(search):
    """A maximising search built with must_improve follows its own goal; the same
    criterion installed later compares as if minimising, so the second rising value
    already counts as no improvement."""
    built = values(build(search, False, problem(), T.must_improve()).run())
    assert built == model_run(search, False, goal_crit(("must_improve",), False))
    s = build(search, False, problem(), T.always_true())
    s.set_termination(T.must_improve())
    later = values(s.run())
    assert later == model_run(search, False, RefCrit(("must_improve",)))
    assert len(later) < len(built)


def test_descent_under_a_minimising_must_improve_makes_two_moves_up():
    climb = values(build("descent", False, problem(), T.always_true()).run())
    assert len(climb) > 4
    s = build("descent", False, problem(), T.always_true())
    s.set_termination(T.must_improve())
    log = values(s.run())
    assert log == climb[:3] + [(climb[2][0], climb[2][0], 2)]


def test_each_search_keeps_its_own_copy():
    t = T.multi_crit_and([T.must_improve(), T.max_iterations(40)])
    up = build("descent", False, problem(), t)
    down = build("descent", True, problem(), t)
    rule = ("and", ("must_improve",), ("iters", 40))
    expected_up = model_run("descent", False, goal_crit(rule, False))
    expected_down = model_run("descent", True, goal_crit(rule, True))
    # the goal the second constructor set does not reach the first search's copy
    assert values(up.run()) == expected_up
    assert values(down.run()) == expected_down
    assert values(up.run())[0][0] == expected_up[-1][0]
    # and the Python object itself still minimises
    late = build("descent", False, problem(), T.always_true())
    late.set_termination(t)
    assert len(late.run()) == 4


def test_iteration_counters_are_not_shared():
    limit = T.multi_crit_and([T.max_iterations(2)])
    first, second = problem("swap"), problem("swap")
    a = build("tabu", True, first, limit)
    b = build("tabu", True, second, limit)
    assert [row[3] for row in a.run()] == [0, 0, 1, 2]
    assert [row[3] for row in b.run()] == [0, 0, 1, 2]
    assert [row[3] for row in a.run()] == [0, 0, 1, 2]  # and each run counts afresh
    c = build("tabu", True, first, limit)
    assert [row[3] for row in c.run()] == [0, 0, 1, 2]


def test_set_termination_replaces_the_criterion():
    s = build("tabu", True, problem(), T.max_iterations(1))
    s.set_termination(T.max_iterations(3))
    assert s.run()[-1][3] == 3
    s.set_termination(T.multi_crit_or([]))
    assert len(s.run()) == 2


# ---- time limits in fractions of a second ----------------------------------------


def annealing_until(termination):
    """A run that only the time criterion ends (annealing at temperature 0 keeps going):
    the elapsed seconds of its last row."""
    run = L.simulated_annealing(
        0,
        True,
        problem("swap"),
        termination,
        vornik.Cooling.geometric_cooling(0.9),
        vornik.IterationsPerTemp.cnst_iter_temp(1000),
    )
    return run.run()[-1][0] / 1e9


def test_time_limit_takes_fractions_of_a_second():
    # max_sec counts whole seconds (a run under max_sec(1) lasts a full second); a
    # fractional limit must end the run after it, long before the next whole second.
    elapsed = annealing_until(T.time_limit(0.2))
    assert 0.2 <= elapsed < 0.9
    assert annealing_until(T.multi_crit_or([T.time_limit(0.05), T.max_iterations(0)])) >= 0.05


@pytest.mark.parametrize("search", ["descent", "tabu", "vns"])
@pytest.mark.parametrize("seconds", [0.0, float("inf")])
def test_time_limit_zero_stops_at_once_and_infinity_never(search, seconds):
    log = values(
        build(
            search, True, problem(), T.multi_crit_and([T.time_limit(seconds), T.max_iterations(3)])
        ).run()
    )
    moves = 0 if seconds == 0 else 3
    assert len(log) == moves + 2


@pytest.mark.parametrize(
    "seconds,error,text",
    [
        (-0.5, ValueError, "argument 'seconds': -0.5 is not a time limit"),
        (float("nan"), ValueError, "argument 'seconds': nan is not a time limit"),
        ("1", TypeError, "argument 'seconds'"),
        (None, TypeError, "argument 'seconds'"),
    ],
)
def test_time_limit_refusals(seconds, error, text):
    with pytest.raises(error, match=text):
        T.time_limit(seconds)


def test_max_sec_still_takes_whole_seconds_only():
    with pytest.raises(TypeError, match="argument 'max_sec'"):
        T.max_sec(2.5)
