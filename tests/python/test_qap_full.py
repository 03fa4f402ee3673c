"""The full-sum quadratic assignment built from matrices: its value counts every ordered
pair and the diagonal, its deltas are the true change for every move kind (seen through
the moves the searches take), and the shapes and arguments it refuses."""

import random

import pytest

import vornik
from conftest import (
    identity_value,
    RefRng,
    descent_run,
    goal_crit,
    make_move_type,
    make_termination,
    ref_apply,
    ref_value,
    values,
)

E = vornik.Evaluation


@pytest.mark.parametrize(
    "a,b,expected",
    [
        ([[1, 2], [3, 4]], [[5, 6], [7, 8]], 70.0),  # 1*5 + 2*6 + 3*7 + 4*8
        # symmetric, zero diagonal: twice the upper-triangle qap value 19
        ([[0, 2, 3], [2, 0, 1], [3, 1, 0]], [[0, 5, 2], [5, 0, 3], [2, 3, 0]], 38.0),
        ([[2.5]], [[4]], 10.0),
        ([], [], 0.0),
        (((1, 0), (0, 1)), ((0, 3), (5, 0)), 0.0),  # tuples are sequences too
    ],
)
def test_values(a, b, expected):
    assert identity_value(E.qap_full(a, b)) == expected


def random_instance(n, rnd, symmetric):
    """Integers with non-zero diagonals, so that every sum is exact."""

    def matrix():
        m = [[float(rnd.randint(-5, 20)) for _ in range(n)] for _ in range(n)]
        if symmetric:
            for p in range(n):
                for q in range(p):
                    m[p][q] = m[q][p]
        return m

    return ("qap_full", matrix(), matrix())


@pytest.mark.parametrize("move", ["swap", "reverse", "swap_tsp"])
@pytest.mark.parametrize("symmetric", [True, False])
@pytest.mark.parametrize("minimize", [True, False])
def test_annealing_takes_the_true_change_of_every_drawn_move(move, symmetric, minimize):
    """At temperature 0 annealing takes exactly the moves that do not worsen and adds
    each taken delta to its current value: replaying the seeded moves with the true
    change of the value must give the same rows."""
    n, seed = 9, 5
    inst = random_instance(n, random.Random(n * 31 + symmetric), symmetric)
    p = vornik.Problem.array_problem(make_move_type(move, seed), E.qap_full(inst[1], inst[2]))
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
    assert p.eval() == cur == ref_value(inst, state)


@pytest.mark.parametrize("move", ["swap", "reverse"])
@pytest.mark.parametrize("symmetric", [True, False])
def test_steepest_descent_rates_whole_neighbourhoods_truly(move, symmetric):
    """Steepest descent rates every move of the neighbourhood in one scan: the run must
    be the one the true changes give."""
    n = 8
    inst = random_instance(n, random.Random(7 + symmetric), symmetric)
    p = vornik.Problem.array_problem(make_move_type(move, 1), E.qap_full(inst[1], inst[2]))
    rule = ("iters", 50)
    s = vornik.LocalSearch.steepest_descent(True, p, make_termination(rule))
    expected, state = descent_run(inst, move, tuple(range(n)), True, goal_crit(rule, True))
    assert values(s.run()) == expected
    assert p.eval() == ref_value(inst, state)


@pytest.mark.parametrize(
    "a,b,message",
    [
        ([[0, 1], [1]], [[0, 1]] * 2, "row 1 of 'a' has 1 entries, expected 2 (a square matrix)"),
        ([[0, 1], [1, 0]], [[0]], "'b' has 1 rows, expected 2 (as many as 'a')"),
        (
            [[0, 1], [1, 0]],
            [[0, 1], [1, 0, 2]],
            "row 1 of 'b' has 3 entries, expected 2 (a square matrix)",
        ),
        ([[]], [[]], "row 0 of 'a' has 0 entries, expected 1 (a square matrix)"),
    ],
)
def test_shapes_other_than_two_n_by_n_matrices_are_refused(a, b, message):
    with pytest.raises(ValueError) as info:
        E.qap_full(a, b)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call,name",
    [
        (lambda: E.qap_full("x", [[0]]), "a"),
        (lambda: E.qap_full([[0]], [[0, "x"]]), "b"),
        (lambda: E.qap_full([[0]], 5), "b"),
    ],
)
def test_conversion_errors_name_the_argument(call, name):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value).startswith("argument '%s': " % name)


def test_keywords_and_missing_argument():
    assert identity_value(E.qap_full(b=[[5, 6], [7, 8]], a=[[1, 2], [3, 4]])) == 70.0
    with pytest.raises(TypeError) as info:
        E.qap_full([[0]])
    assert str(info.value) == "Evaluation.qap_full() missing 1 required positional argument: 'b'"
