"""Objective values of the five evaluation kinds, their failures, and deltas that are
the true change of the objective (seen through the moves that searches take)."""

import math

import pytest

import vornik
from conftest import (
    identity_value,
    InternalFailure,
    RefRng,
    make_evaluation,
    make_move_type,
    ref_apply,
    ref_value,
    sym_matrix,
    values,
)

E = vornik.Evaluation
BIN_KINDS = ["empty_bins", "empty_space", "empty_space_exp"]


# The problem starts from the identity, so the weights are listed in packing order.
BIN_CASES = [
    # weights, capacity, (empty_bins, empty_space, empty_space_exp)
    ([4, 4, 4], 10, (1.0, 8.0, 40.0)),
    ([3, 8, 3, 6], 10, (2.0, 10.0, 54.0)),
    ([3, 3, 6, 8], 10, (2.0, 10.0, 36.0)),  # the order 0, 2, 3, 1 of the line above
    ([5, 5], 10, (0.0, 0.0, 0.0)),  # a bin filled exactly to the brim
    ([5, 5, 0, -1], 10, (0.0, 1.0, 1.0)),  # a full bin still takes weights of 0 or less
    ([12], 10, (1.0, 8.0, 104.0)),  # too heavy even for the empty first bin
    ([], 10, (0.0, 10.0, 100.0)),
    ([], -3, (0.0, -3.0, 9.0)),
    ([2.5, 2.5, 6], 5, (1.0, -1.0, 1.0)),  # the last bin overflows: a negative gap
]


@pytest.mark.parametrize("weights,capacity,expected", BIN_CASES)
def test_bin_kinds(weights, capacity, expected):
    for kind, want in zip(BIN_KINDS, expected):
        assert identity_value(getattr(E, kind)(weights, capacity)) == want, kind
        assert ref_value((kind, weights, capacity), tuple(range(len(weights)))) == want


SYM5 = [
    [0, 3, 4, 2, 7],
    [3, 0, 4, 6, 3],
    [4, 4, 0, 5, 8],
    [2, 6, 5, 0, 6],
    [7, 3, 8, 6, 0],
]
ASYM4 = [[0, 1, 9, 9], [2, 0, 1, 9], [9, 3, 0, 1], [1, 9, 4, 0]]
QAP_D = [[0, 2, 3], [2, 0, 1], [3, 1, 0]]
QAP_F = [[0, 5, 2], [5, 0, 3], [2, 3, 0]]


@pytest.mark.parametrize(
    "evaluation,expected",
    [
        (lambda: E.tsp(SYM5), 25.0),
        (lambda: E.tsp(ASYM4), 4.0),
        (lambda: E.tsp([[7.5]]), 7.5),  # one city: its own loop
        (lambda: E.tsp([[0, 1], [5, 0]]), 6.0),
        (lambda: E.tsp(((0, 1), (1, 0))), 2.0),  # tuples are sequences too
        (lambda: E.qap(QAP_D, QAP_F), 19.0),
        (lambda: E.qap([], []), 0.0),
        (lambda: E.qap([[9]], [[9]]), 0.0),  # only the upper triangle counts
        # only the upper triangle of the distances is read
        (lambda: E.qap([[0, 2, 3], [99, 0, 1], [99, 99, 0]], QAP_F), 19.0),
    ],
)
def test_tsp_and_qap_values(evaluation, expected):
    assert identity_value(evaluation()) == expected


def test_nan_entry_is_evaluated_as_written():
    assert math.isnan(identity_value(E.tsp([[0, float("nan")], [1, 0]])))
    # a NaN that the identity tour never crosses is harmless
    d = sym_matrix(4, 2)
    d[0][2] = d[2][0] = float("nan")
    assert identity_value(E.tsp(d)) == ref_value(("tsp", d), (0, 1, 2, 3))


@pytest.mark.parametrize(
    "matrix",
    [
        [[0.0, 1.0], []],
        [[0.0], [1.0, 0.0]],  # the transposed read of row 0 misses
        [[0, 1, 2], [1, 0, 3], [2]],
        [[0, 1, 2], [1, 0], [2, 3, 0]],
    ],
)
def test_symmetry_test_refuses_rows_too_short(matrix):
    with pytest.raises(InternalFailure):
        E.tsp(matrix)


@pytest.mark.parametrize(
    "matrix",
    [
        [],
        [[0, 1], [1]],  # the diagonal is never compared
        [[0, 1, 2], [1, 0, 3], [2, 3]],
        [[0, float("nan")], [float("nan"), 0]],
    ],
)
def test_symmetry_test_reads_only_off_diagonal_pairs(matrix):
    E.tsp(matrix)


BROKEN_TABLES = [
    # evaluation, its size
    pytest.param(lambda: E.tsp([]), 0, id="tsp-empty-state"),
    pytest.param(lambda: E.qap([[0, 1, 2], [1, 0], [2, 3, 0]], sym_matrix(3)), 3, id="qap-ragged"),
    pytest.param(lambda: E.qap(sym_matrix(3), sym_matrix(2)), 3, id="qap-flow-too-small"),
    pytest.param(
        lambda: E.qap(sym_matrix(3), [[0, 1], [1, 0, 1], [1, 1, 0]]), 3, id="qap-flow-ragged"
    ),
]


# A tsp table that passes the symmetry test lacks at most diagonal entries,
# which only a tour of one city reads: [[]], which has rows but no entries and
# is refused when it is built.
def test_a_tour_of_one_city_without_its_diagonal_is_refused_when_built():
    with pytest.raises(ValueError, match="^'distance_matrix' has 1 rows but no entries$"):
        E.tsp([[]])
    assert identity_value(E.tsp([[7.0]])) == 7.0


@pytest.mark.parametrize("evaluation,n", BROKEN_TABLES)
def test_table_too_small_fails_in_eval_and_breaks_only_that_problem(evaluation, n):
    bystander = vornik.Problem.array_problem(vornik.MoveType.swap(), E.tsp(SYM5))
    p = vornik.Problem.array_problem(vornik.MoveType.swap(), evaluation())
    with pytest.raises(InternalFailure):
        p.eval()
    later = [
        p.eval,
        p.reset,
        lambda: p.set_seed(1),
        lambda: p.set_move_type(vornik.MoveType.reverse()),
        lambda: p.set_eval_type(E.empty_bins([1.0] * n, 5)),
        vornik.LocalSearch.steepest_descent(True, p, vornik.Termination.always_true()).run,
    ]
    for call in later:
        with pytest.raises(InternalFailure):
            call()
    # argument errors are still found before the broken handle
    with pytest.raises(TypeError):
        p.set_move_type(3)
    with pytest.raises(OverflowError):
        p.set_seed(-1)
    assert bystander.eval() == 25.0


def test_tsp_delta_on_empty_state_breaks_nothing_else():
    """A search on an empty tour fails at its first evaluation."""
    p = vornik.Problem.array_problem(vornik.MoveType.swap(), E.tsp([]))
    s = vornik.LocalSearch.tabu_search(True, p, vornik.Termination.always_true())
    with pytest.raises(InternalFailure):
        s.run()
    with pytest.raises(InternalFailure):
        p.eval()
    with pytest.raises(InternalFailure):
        s.reset()


@pytest.mark.parametrize(
    "call,name",
    [
        (lambda: E.tsp("abc"), "distance_matrix"),
        (lambda: E.tsp(["ab", "cd"]), "distance_matrix"),  # a row given as a string
        (lambda: E.tsp([[0, "x"], [1, 0]]), "distance_matrix"),
        (lambda: E.tsp([[0, None]]), "distance_matrix"),
        (lambda: E.empty_bins("12", 10), "weights"),
        (lambda: E.empty_space([1, 2], "10"), "max_fill"),
        (lambda: E.empty_space_exp([1, 2], None), "max_fill"),
        (lambda: E.qap([[0]], "x"), "flow_matrix"),
        (lambda: E.qap("x", "y"), "distance_matrix"),  # converted first
        (lambda: E.qap([[0]], [[0], 7]), "flow_matrix"),
    ],
)
def test_constructor_conversion_errors_name_the_argument(call, name):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value).startswith("argument '%s': " % name)
    assert isinstance(info.value.__cause__, TypeError)


def test_constructor_non_sequence_and_overflow():
    with pytest.raises(TypeError) as info:
        E.tsp(5)
    assert str(info.value) == (
        "argument 'distance_matrix': 'int' object cannot be converted to 'Sequence'"
    )
    with pytest.raises(OverflowError) as info:
        E.empty_space([10**400], 1)
    assert not str(info.value).startswith("argument")
    with pytest.raises(TypeError) as info:
        E.qap([[0]])
    assert str(info.value) == (
        "Evaluation.qap() missing 1 required positional argument: 'flow_matrix'"
    )


def test_evaluation_is_copied_into_the_problem():
    d = [row[:] for row in SYM5]
    evaluation = E.tsp(d)
    d[0][1] = d[1][0] = 1000.0  # the Python list, not the evaluation
    p = vornik.Problem.array_problem(vornik.MoveType.swap(), evaluation)
    q = vornik.Problem.array_problem(vornik.MoveType.swap(), evaluation)
    vornik.LocalSearch.steepest_descent(True, p, vornik.Termination.always_true()).run()
    assert q.eval() == identity_value(evaluation) == 25.0


# Instances where the short incremental formulas of tsp and qap would miscount: a tour
# of two cities, the closing edge of an asymmetric tour (moves (0, n-1)), reversals of
# more than three qap positions, and asymmetric qap matrices.
MENDED = [
    ("tsp", "swap", [[0, 1], [5, 0]]),
    ("tsp", "reverse", [[0, 1], [5, 0]]),
    ("tsp", "swap", [[0, 1, 7], [4, 0, 2], [3, 9, 0]]),
    ("tsp", "reverse", [[0, 1, 7], [4, 0, 2], [3, 9, 0]]),
    ("tsp", "swap", ASYM4),
    ("tsp", "reverse", ASYM4),
    ("tsp", "swap_tsp", ASYM4),
    ("qap", "reverse", None),
    ("qap-asym", "swap", None),
    ("qap-asym", "reverse", None),
    ("qap-asym", "swap_tsp", None),
]


def mended_instance(kind, matrix, n=6):
    import random

    rnd = random.Random(len(kind) * 7 + n)
    if kind == "tsp":
        return ("tsp", [[float(x) for x in row] for row in matrix])

    def mat(sym):
        m = [[0.0] * n for _ in range(n)]
        for p in range(n):
            for q in range(n):
                if p != q:
                    m[p][q] = float(rnd.randint(0, 9))
        if sym:
            for p in range(n):
                for q in range(p):
                    m[p][q] = m[q][p]
        return m

    sym = kind == "qap"
    return ("qap", mat(sym), mat(sym))


@pytest.mark.parametrize("kind,move,matrix", MENDED)
@pytest.mark.parametrize("minimize", [True, False])
def test_every_tried_delta_is_the_true_change(kind, move, matrix, minimize):
    """Annealing at temperature 0 takes exactly the moves whose delta does not worsen,
    and adds each taken delta to its current value: replaying the seeded moves with the
    true change of the objective must give the same rows."""
    inst = mended_instance(kind, matrix)
    n = len(inst[1])
    seed = 11
    p = vornik.Problem.array_problem(make_move_type(move, seed), make_evaluation(inst))
    s = vornik.LocalSearch.simulated_annealing(
        0,
        minimize,
        p,
        vornik.Termination.max_iterations(300),
        vornik.Cooling.geometric_cooling(0.5),
        vornik.IterationsPerTemp.cnst_iter_temp(300),
    )
    rng, state = RefRng(seed), tuple(range(n))
    cur = best = ref_value(inst, state)
    expected = [(cur, cur, 0)]
    for it in range(300):
        new = ref_apply(move, state, rng.move(move, n))
        delta = ref_value(inst, new) - cur
        if (delta <= 0) if minimize else (delta >= 0):
            state, cur = new, cur + delta
            best = min(best, cur) if minimize else max(best, cur)
            expected.append((best, cur, it))
    expected.append((best, cur, 300))
    assert values(s.run()) == expected
    assert p.eval() == cur
