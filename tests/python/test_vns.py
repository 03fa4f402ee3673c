"""Variable neighbourhood search: runs replayed on the model, the walk through the
neighbourhoods (kept from one run to the next), tie-breaks, zero and empty
neighbourhoods, and a neighbourhood index past the end of the list."""

import random
import zlib

import pytest

import vornik
from conftest import (
    BIG,
    InternalFailure,
    goal_crit,
    make_evaluation,
    make_move_type,
    make_termination,
    random_instance,
    read_state,
    ref_apply,
    ref_moves,
    ref_value,
    sym_matrix,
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
KINDS = ["swap", "reverse", "swap_tsp"]


def vns(minimize, problem, rule=("always",)):
    return L.vns(minimize, problem, make_termination(rule))


def multi(kinds):
    return M.multi_neighbor([make_move_type(k) for k in kinds])


@pytest.mark.parametrize(
    "ekind,symmetric",
    [("tsp", True), ("tsp", False), ("qap", True), ("qap", False), ("empty_space", True)],
)
@pytest.mark.parametrize("minimize", [True, False])
def test_runs_match_the_walk_through_the_neighbourhoods(ekind, symmetric, minimize):
    """Each neighbourhood is scanned with its own move kind (first of equal deltas
    when minimising, last when maximising); a second run on the reset problem starts
    in the neighbourhood where the first ended."""
    rnd = random.Random(zlib.crc32(repr((ekind, symmetric, minimize)).encode()))
    for _ in range(12):
        n = rnd.randint(1, 7)
        inst = random_instance(ekind, n, rnd, symmetric)
        if rnd.random() < 0.25:
            kinds = rnd.choice(KINDS)
            p = P.array_problem(make_move_type(kinds), make_evaluation(inst))
        else:
            kinds = [rnd.choice(KINDS) for _ in range(rnd.randint(1, 4))]
            p = P.array_problem(multi(kinds), make_evaluation(inst))
        s = vns(minimize, p)
        state, where = tuple(range(n)), 0
        for _ in range(2):
            crit = goal_crit(("always",), minimize)
            expected, state, where = vns_run(inst, kinds, state, minimize, crit, where)
            assert values(s.run()) == expected
            assert read_state(p, n, inst) == state
            assert all(row[0] == row[1] for row in expected)
            s.reset()
            state = tuple(range(n))


# From the identity neither swap_tsp nor swap improves; reverse does, twice. At the
# state reached, swap would improve again, but the walk never turns back.
THIRD_ONLY = (
    "qap",
    [
        [0, 8, 25, 27, 13],
        [8, 0, 2, 10, 19],
        [25, 2, 0, 8, 15],
        [27, 10, 8, 0, 29],
        [13, 19, 15, 29, 0],
    ],
    [
        [0, 20, 3, 11, 21],
        [20, 0, 2, 17, 22],
        [3, 2, 0, 29, 13],
        [11, 17, 29, 0, 2],
        [21, 22, 13, 2, 0],
    ],
)
THIRD_KINDS = ["swap_tsp", "swap", "reverse"]


def improves(inst, kind, state):
    v = ref_value(inst, state)
    return any(ref_value(inst, ref_apply(kind, state, m)) < v for m in ref_moves(kind, 5))


def test_only_the_third_neighbourhood_improves():
    start = tuple(range(5))
    assert not improves(THIRD_ONLY, "swap", start) and improves(THIRD_ONLY, "reverse", start)
    p = P.array_problem(multi(THIRD_KINDS), make_evaluation(THIRD_ONLY))
    s = vns(True, p)
    log = values(s.run())
    # iterations 0 and 1 switch neighbourhoods, 2 and 3 apply reversals, 4 finds none
    assert log == [
        (1882.0, 1882.0, 0),
        (1881.0, 1881.0, 2),
        (1832.0, 1832.0, 3),
        (1832.0, 1832.0, 4),
    ]
    end = read_state(p, 5, THIRD_ONLY)
    assert improves(THIRD_ONLY, "swap", end)

    # the search stays in the third neighbourhood: after a reset it reverses at once
    s.reset()
    expected, _, _ = vns_run(THIRD_ONLY, THIRD_KINDS, start, True, goal_crit(("always",), True), 2)
    assert expected[1][2] == 0
    assert values(s.run()) == expected
    # while a new search starts again from the first
    p.reset()
    assert values(vns(True, p).run()) == log


def test_neighbourhood_index_past_a_shorter_list_fails():
    p = P.array_problem(multi(THIRD_KINDS), make_evaluation(THIRD_ONLY))
    s = vns(True, p)
    s.run()  # ends in neighbourhood 2
    shorter = P.array_problem(multi(["swap", "reverse"]), make_evaluation(THIRD_ONLY))
    bystander = P.array_problem(multi(["swap"]), make_evaluation(THIRD_ONLY))
    s.set_problem(shorter)
    with pytest.raises(InternalFailure):
        s.run()
    for call in (s.run, s.reset, shorter.eval, lambda: s.set_problem(bystander)):
        with pytest.raises(InternalFailure):
            call()
    assert p.eval() == 1832.0 and bystander.eval() == 1882.0


def test_simple_move_type_ignores_the_neighbourhood_index():
    p = P.array_problem(multi(THIRD_KINDS), make_evaluation(THIRD_ONLY))
    s = vns(True, p)
    s.run()
    plain = P.array_problem(M.reverse(), make_evaluation(THIRD_ONLY))
    s.set_problem(plain)
    crit = goal_crit(("always",), True)
    expected, _, _ = vns_run(THIRD_ONLY, "reverse", tuple(range(5)), True, crit)
    assert len(expected) > 2 and values(s.run()) == expected


@pytest.mark.parametrize(
    "rule",
    [
        ("must_improve",),
        ("no_improve", 0),
        ("no_improve", 1),
        ("iters", 0),
        ("iters", 1),
        ("iters", 3),
        ("secs", 0),
        ("and", ("iters", 4), ("must_improve",)),
        ("or", ("iters", 1), ("no_improve", 1)),
    ],
)
@pytest.mark.parametrize("minimize", [True, False])
def test_criteria_see_every_candidate(rule, minimize):
    """The candidate of every scan reaches the criterion, applied or not, and a
    criterion that says stop ends the walk even with neighbourhoods left."""
    p = P.array_problem(multi(THIRD_KINDS), make_evaluation(THIRD_ONLY))
    expected, _, _ = vns_run(
        THIRD_ONLY, THIRD_KINDS, tuple(range(5)), minimize, goal_crit(rule, minimize)
    )
    assert values(vns(minimize, p, rule).run()) == expected


def test_must_improve_stops_before_the_improving_neighbourhood():
    p = P.array_problem(multi(THIRD_KINDS), make_evaluation(THIRD_ONLY))
    # the first candidate improves on the criterion's start, the second is no better
    log = values(vns(True, p, ("must_improve",)).run())
    assert log == [(1882.0, 1882.0, 0), (1882.0, 1882.0, 2)]


@pytest.mark.parametrize(
    "inst,minimize,state",
    [
        # the four saving swaps are (0, 2), (0, 3), (1, 2), (1, 3): the first is taken
        (("empty_bins", [6.0, 6.0, 4.0, 4.0], 10.0), True, (2, 1, 0, 3)),
        # maximising, the last of (0, 4) and (1, 3)
        (
            (
                "tsp",
                [
                    [0.0, 3.0, 2.0, 3.0, 2.0],
                    [3.0, 0.0, 3.0, 3.0, 3.0],
                    [2.0, 3.0, 0.0, 3.0, 1.0],
                    [3.0, 3.0, 3.0, 0.0, 2.0],
                    [2.0, 3.0, 1.0, 2.0, 0.0],
                ],
            ),
            False,
            (0, 3, 2, 1, 4),
        ),
    ],
)
def test_equal_best_deltas(inst, minimize, state):
    n = len(inst[1])
    p = P.array_problem(M.swap(), make_evaluation(inst))
    assert len(vns(minimize, p).run()) == 3  # one move, then a local optimum
    assert read_state(p, n, inst) == state


@pytest.mark.parametrize("minimize", [True, False])
def test_zero_best_delta_switches_neighbourhood(minimize):
    flat = [[0.0 if p == q else 4.0 for q in range(5)] for p in range(5)]
    p = P.array_problem(multi(KINDS), E.tsp(flat))
    assert values(vns(minimize, p).run()) == [(20.0, 20.0, 0), (20.0, 20.0, 2)]
    p = P.array_problem(M.reverse(), E.tsp(flat))
    assert values(vns(minimize, p).run()) == [(20.0, 20.0, 0), (20.0, 20.0, 0)]


@pytest.mark.parametrize(
    "rule,minimize,iterations",
    [
        (("always",), True, 2),
        (("always",), False, 2),
        # the candidate 0 + 1.7976931348623157e308 is no improvement on the same number
        (("must_improve",), True, 1),
        (("must_improve",), False, 1),
        # an equal value improves for no_improve when minimising, not when maximising
        (("no_improve", 0), True, 2),
        (("no_improve", 0), False, 1),
        (("no_improve", 1), False, 2),
    ],
)
def test_empty_neighbourhoods_are_passed_through(rule, minimize, iterations):
    p = P.array_problem(multi(KINDS), E.qap([[0.0]], [[0.0]]))
    assert values(vns(minimize, p, rule).run()) == [(0.0, 0.0, 0), (0.0, 0.0, iterations)]
    crit = goal_crit(rule, minimize)
    crit.init()
    crit.check_new_variable(0.0 + (BIG if minimize else -BIG))
    assert crit.keep_running() == (iterations == 2)


def test_empty_move_list_fails_at_the_first_iteration_only():
    p = P.array_problem(M.multi_neighbor([]), E.tsp(sym_matrix(4)))
    assert values(vns(True, p, ("iters", 0)).run()) == [(40.0, 40.0, 0), (40.0, 40.0, 0)]
    s = vns(True, p)
    with pytest.raises(InternalFailure):
        s.run()
    with pytest.raises(InternalFailure):
        p.eval()


@pytest.mark.parametrize("minimize", [True, False])
def test_nan_deltas(minimize):
    """Minimising, a NaN delta never displaces the selection, so the finite
    improvements are taken; maximising, it wins the scan and ends the walk."""
    d = sym_matrix(5, 3)
    d[0][2] = d[2][0] = float("nan")
    inst = ("tsp", d)
    p = P.array_problem(multi(["swap", "reverse"]), E.tsp(d))
    expected, state, _ = vns_run(
        inst, ["swap", "reverse"], tuple(range(5)), minimize, goal_crit(("always",), minimize)
    )
    log = values(vns(minimize, p).run())
    assert log == expected
    assert (len(log) > 2) == minimize
    assert read_state(p, 5, inst) == state


def test_set_problem_takes_a_multi_neighbor_without_looking():
    p = P.array_problem(M.swap(), E.tsp(sym_matrix(5)))
    s = vns(True, p)
    s.set_problem(P.array_problem(multi(["reverse"]), E.tsp(sym_matrix(5))))
    assert len(s.run()) >= 2
    assert p.eval() == P.array_problem(M.swap(), E.tsp(sym_matrix(5))).eval()
