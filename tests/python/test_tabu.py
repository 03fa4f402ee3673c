"""Tabu search: runs replayed on the model (a list of the last k states reached),
list sizes, uphill moves, runs that end because every move is tabu, and the refusal
of lists too large to reserve."""

import random
import zlib

import pytest

import vornik
from conftest import (
    InternalFailure,
    goal_crit,
    make_evaluation,
    make_move_type,
    make_termination,
    random_instance,
    read_state,
    same_rows,
    sym_matrix,
    tabu_run,
    values,
)

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)


def tabu(minimize, problem, rule, size=None):
    return L.tabu_search(minimize, problem, make_termination(rule), size)


@pytest.mark.parametrize(
    "ekind,symmetric",
    [("tsp", True), ("tsp", False), ("qap", True), ("qap", False), ("empty_space_exp", True)],
)
@pytest.mark.parametrize("move", ["swap", "reverse", "swap_tsp"])
@pytest.mark.parametrize("minimize", [True, False])
def test_runs_match_the_scan_over_a_list_of_states(ekind, symmetric, move, minimize):
    """Each move is rated by re-evaluating the whole state and refused when the state
    it leads to is one of the last k reached; the best admissible move is taken even
    uphill. A second run starts from where the first stopped, with an empty list."""
    rnd = random.Random(zlib.crc32(repr((ekind, symmetric, move, minimize)).encode()))
    for size in [0, 1, 2, 3, 5, 7]:
        n = rnd.randint(2, 6)
        inst = random_instance(ekind, n, rnd, symmetric)
        p = P.array_problem(make_move_type(move), make_evaluation(inst))
        s = tabu(minimize, p, ("iters", 15), size)
        state = tuple(range(n))
        for _ in range(2):
            crit = goal_crit(("iters", 15), minimize)
            expected, state = tabu_run(inst, move, state, minimize, crit, size)
            assert values(s.run()) == expected
            assert read_state(p, n, inst) == state


# Two states: A = (0, 1) worth 0 and B = (1, 0) worth w; the only move swaps them.
W = 7.0


def two_states():
    return P.array_problem(M.swap(), E.qap([[0, 1], [0, 0]], [[0, 0], [W, 0]]))


@pytest.mark.parametrize(
    "size,expected",
    [
        # a list of one state (or none asked for) forbids only staying put: the search
        # steps straight back and cycles until the limit
        (0, [(0, 0, 0), (0, W, 0), (0, 0, 1), (0, W, 2), (0, 0, 3), (0, W, 4), (0, W, 5)]),
        (1, [(0, 0, 0), (0, W, 0), (0, 0, 1), (0, W, 2), (0, 0, 3), (0, W, 4), (0, W, 5)]),
        # with two, B -> A is allowed (the start state is never listed) but then A -> B
        # undoes the last move, and with no admissible move left the run ends
        (2, [(0, 0, 0), (0, W, 0), (0, 0, 1), (0, 0, 2)]),
        (None, [(0, 0, 0), (0, W, 0), (0, 0, 1), (0, 0, 2)]),
    ],
)
def test_list_sizes_on_two_states(size, expected):
    p = two_states()
    assert values(tabu(True, p, ("iters", 5), size).run()) == expected
    assert p.eval() == expected[-1][1]


def test_uphill_move_keeps_the_best_apart_from_current():
    p = two_states()
    log = values(tabu(False, p, ("iters", 3), 1).run())
    # maximising, the first move improves; the forced way back lowers only current
    assert log == [(0, 0, 0), (W, W, 0), (W, 0, 1), (W, W, 2), (W, W, 3)]


def test_default_list_holds_seven_states():
    """An instance where lists of six, seven and eight states send the search down
    three different paths."""
    inst = (
        "qap",
        [[0, 21, 13, 6], [13, 0, 20, 21], [1, 26, 0, 10], [13, 29, 15, 0]],
        [[0, 20, 17, 11], [29, 0, 5, 16], [30, 3, 0, 21], [27, 1, 4, 0]],
    )
    start = (0, 1, 2, 3)
    runs = {
        k: tabu_run(inst, "reverse", start, True, goal_crit(("iters", 40), True), k)
        for k in (6, 7, 8)
    }
    assert runs[6][0] != runs[7][0] != runs[8][0]
    p = P.array_problem(M.reverse(), make_evaluation(inst))
    assert values(tabu(True, p, ("iters", 40)).run()) == runs[7][0]
    assert read_state(p, 4, inst) == runs[7][1]


def test_run_without_a_stopping_criterion_ends_when_all_moves_are_tabu():
    inst = ("tsp", sym_matrix(3, 4))  # six states, three moves from each
    p = P.array_problem(M.swap(), make_evaluation(inst))
    expected, state = tabu_run(inst, "swap", (0, 1, 2), True, goal_crit(("always",), True), 10)
    assert values(tabu(True, p, ("always",), 10).run()) == expected
    assert read_state(p, 3, inst) == state


@pytest.mark.parametrize("size", [268435456, 2**32 - 1])
def test_list_too_large_to_reserve_fails_before_any_row(size):
    p = P.array_problem(M.swap(), E.tsp(sym_matrix(4)))
    bystander = P.array_problem(M.swap(), E.tsp(sym_matrix(4)))
    s = tabu(True, p, ("iters", 3), size)
    with pytest.raises(InternalFailure):
        s.run()
    for call in (s.run, s.reset, lambda: s.set_termination(T.always_true()), p.eval, p.reset):
        with pytest.raises(InternalFailure):
            call()
    assert len(tabu(True, bystander, ("iters", 1), 10**6).run()) == 3


def test_list_size_beyond_32_bits_is_refused_by_conversion():
    p = P.array_problem(M.swap(), E.tsp(sym_matrix(4)))
    with pytest.raises(OverflowError):
        L.tabu_search(True, p, T.always_true(), 2**32)
    with pytest.raises(TypeError):
        L.tabu_search(True, p, T.always_true(), 7.0)


@pytest.mark.parametrize("minimize", [True, False])
def test_nan_value_counts_as_best_in_both_directions(minimize):
    nan = float("nan")
    p = P.array_problem(M.swap(), E.qap([[0, 1], [0, 0]], [[0, 1], [nan, 0]]))
    log = values(tabu(minimize, p, ("iters", 2), 1).run())
    assert same_rows(log, [(1, 1, 0), (nan, nan, 0), (nan, nan, 1), (nan, nan, 2)])


def test_multi_neighbor_fails_at_the_first_scan():
    p = P.array_problem(M.multi_neighbor([M.swap()]), E.tsp(sym_matrix(4)))
    s = tabu(True, p, ("always",))
    with pytest.raises(InternalFailure) as info:
        s.run()
    assert info.value.args == ("MultiNeighbor doesn't support get_all_mov",)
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
def test_no_moves_ends_the_run_at_once(move, inst):
    p = P.array_problem(make_move_type(move), make_evaluation(inst))
    v = p.eval()
    assert values(tabu(True, p, ("always",)).run()) == [(v, v, 0), (v, v, 0)]
