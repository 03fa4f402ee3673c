"""Steepest descent: whole runs replayed on the model, the row layout, tie-breaks,
empty neighbourhoods and NaN deltas."""

import random
import zlib

import pytest

import vornik
from conftest import (
    BIG,
    InternalFailure,
    descent_run,
    goal_crit,
    make_evaluation,
    make_move_type,
    make_termination,
    random_instance,
    read_state,
    ref_value,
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

EVAL_KINDS = [
    ("tsp", True),
    ("tsp", False),
    ("qap", True),
    ("qap", False),
    ("empty_bins", True),
    ("empty_space", True),
    ("empty_space_exp", True),
]


def descent(minimize, problem, rule=("always",)):
    return L.steepest_descent(minimize, problem, make_termination(rule))


@pytest.mark.parametrize("ekind,symmetric", EVAL_KINDS)
@pytest.mark.parametrize("move", ["swap", "reverse", "swap_tsp"])
@pytest.mark.parametrize("minimize", [True, False])
def test_runs_match_the_plain_scan(ekind, symmetric, move, minimize):
    """Every move rated by re-evaluating the whole state, the best taken with the
    last-wins rule: rows, iteration numbers and the state left must all agree."""
    rnd = random.Random(zlib.crc32(repr((ekind, symmetric, move, minimize)).encode()))
    for _ in range(6):
        n = rnd.randint(1, 7)
        inst = random_instance(ekind, n, rnd, symmetric)
        p = P.array_problem(make_move_type(move), make_evaluation(inst))
        start = tuple(range(n))
        expected, state = descent_run(inst, move, start, minimize, goal_crit(("always",), minimize))
        assert values(descent(minimize, p).run()) == expected
        assert read_state(p, n, inst) == state
        # at a local optimum a second run moves nowhere
        again, _ = descent_run(inst, move, state, minimize, goal_crit(("always",), minimize))
        assert values(descent(minimize, p).run()) == again
        assert len(again) == 2 and again[0][0] == again[1][0] == expected[-1][0]


def test_row_layout():
    p = P.array_problem(M.swap(), E.tsp(sym_matrix(7, 3)))  # four moves down
    v = p.eval()
    log = descent(True, p).run()
    start, moves, final = log[0], log[1:-1], log[-1]
    assert start[1:] == (v, v, 0)
    assert len(moves) >= 2
    previous = start[1]
    for i, (_, best, current, iteration) in enumerate(moves):
        assert best == current < previous and iteration == i
        previous = current
    # the final row: the value reached, then the best candidate that was turned down
    assert final[1] == previous and final[2] >= previous and final[3] == len(moves)
    assert p.eval() == previous


def test_worked_tour():
    d = [[0, 3, 4, 2, 7], [3, 0, 4, 6, 3], [4, 4, 0, 5, 8], [2, 6, 5, 0, 6], [7, 3, 8, 6, 0]]
    p = P.array_problem(M.swap(), E.tsp(d))
    assert values(descent(True, p).run()) == [
        (25.0, 25.0, 0),
        (21.0, 21.0, 0),
        (19.0, 19.0, 1),
        (19.0, 21.0, 2),
    ]
    # a second run without reset starts at the optimum and stops at once
    assert values(descent(True, p).run()) == [(19.0, 19.0, 0), (19.0, 21.0, 0)]


@pytest.mark.parametrize(
    "inst,minimize,state",
    [
        # four swaps save a bin; (1, 3) is the last of them
        (("empty_bins", [6.0, 6.0, 4.0, 4.0], 10.0), True, (0, 3, 2, 1)),
        # swaps (0, 4) and (1, 3) lengthen the tour by one each; (1, 3) comes last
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
def test_equal_best_deltas_take_the_last_move(inst, minimize, state):
    n = len(inst[1])
    p = P.array_problem(M.swap(), make_evaluation(inst))
    log = descent(minimize, p).run()
    assert len(log) == 3
    assert read_state(p, n, inst) == state


@pytest.mark.parametrize(
    "move,inst",
    [
        ("swap", ("tsp", [[7.0]])),
        ("reverse", ("qap", [[0.0]], [[0.0]])),
        ("swap_tsp", ("tsp", [[0.0, 1.0], [5.0, 0.0]])),
        ("swap", ("empty_space", [], 4.0)),
    ],
)
@pytest.mark.parametrize("minimize", [True, False])
def test_empty_neighbourhood_reports_the_untouched_limit(move, inst, minimize):
    p = P.array_problem(make_move_type(move), make_evaluation(inst))
    v = p.eval()
    limit = v + BIG if minimize else v - BIG
    assert values(descent(minimize, p).run()) == [(v, v, 0), (v, limit, 0)]


@pytest.mark.parametrize("move", ["swap", "reverse"])
@pytest.mark.parametrize("minimize", [True, False])
def test_two_city_tour_has_a_zero_delta(move, minimize):
    """Reversing a tour of two cities keeps its length, whatever the matrix."""
    p = P.array_problem(make_move_type(move), E.tsp([[0, 1], [5, 0]]))
    assert values(descent(minimize, p).run()) == [(6.0, 6.0, 0), (6.0, 6.0, 0)]


@pytest.mark.parametrize("minimize", [True, False])
def test_nan_delta_is_taken_as_best_and_ends_the_run(minimize):
    """Improving moves exist, but a move onto a NaN edge wins the scan, and a NaN
    candidate is never an improvement."""
    d = sym_matrix(5, 3)
    d[0][2] = d[2][0] = float("nan")
    p = P.array_problem(M.swap(), E.tsp(d))
    v = p.eval()
    assert same_rows(values(descent(minimize, p).run()), [(v, v, 0), (v, float("nan"), 0)])
    assert p.eval() == v


@pytest.mark.parametrize("k", [1, 2, 3])
def test_iteration_limit_ends_with_the_current_value_twice(k):
    inst = ("tsp", sym_matrix(7, 3))
    p = P.array_problem(M.reverse(), make_evaluation(inst))
    full, _ = descent_run(inst, "reverse", tuple(range(7)), True, goal_crit(("always",), True))
    assert len(full) > k + 2  # the limit, not the optimum, ends the run
    log = values(descent(True, p, ("iters", k)).run())
    assert log[:-1] == full[: k + 1]
    assert log[-1] == (full[k][0], full[k][0], k)


def test_multi_neighbor_fails_at_the_first_scan():
    p = P.array_problem(M.multi_neighbor([M.swap(), M.reverse()]), E.tsp(sym_matrix(4)))
    s = descent(True, p)
    with pytest.raises(InternalFailure) as info:
        s.run()
    assert info.value.args == ("MultiNeighbor doesn't support get_all_mov",)
    with pytest.raises(InternalFailure):
        p.eval()


def test_value_of_state_left_is_the_last_row():
    inst = ("qap", sym_matrix(6, 1), sym_matrix(6, 2))
    p = P.array_problem(M.swap_tsp(), make_evaluation(inst))
    log = descent(False, p).run()
    assert p.eval() == log[-1][1] == ref_value(inst, read_state(p, 6, inst))
