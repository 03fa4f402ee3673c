"""Problem: the start state and reset, replacing the evaluation or the move type under
a kept state, seeding, and the generator that reset leaves alone. The state is read
back through a probing evaluation, the random moves through annealing at temperature
0, which takes exactly the moves that do not worsen."""

import random

import pytest

import vornik
from conftest import (
    RefRng,
    annealing_run,
    descent_run,
    goal_crit,
    make_evaluation,
    make_move_type,
    random_instance,
    read_state,
    ref_value,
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

INSTANCES = [
    ("tsp", sym_matrix(6, 1)),
    ("qap", sym_matrix(6, 2), sym_matrix(6, 3)),
    ("empty_bins", [3.0, 8.0, 3.0, 6.0, 2.0, 5.0], 10.0),
    ("empty_space", [3.0, 8.0, 3.0, 6.0, 2.0, 5.0], 10.0),
    ("empty_space_exp", [3.0, 8.0, 3.0, 6.0, 2.0, 5.0], 10.0),
]


def annealing(p, tries, minimize=True):
    """Temperature 0: deterministic given the problem's moves."""
    return L.simulated_annealing(
        0,
        minimize,
        p,
        T.max_iterations(tries),
        vornik.Cooling.geometric_cooling(0.9),
        vornik.IterationsPerTemp.cnst_iter_temp(tries),
    )


def every_search(p):
    return [
        L.steepest_descent(True, p, T.always_true()),
        L.tabu_search(False, p, T.max_iterations(5)),
        L.vns(True, p, T.always_true()),
        L.simulated_annealing(
            50,
            True,
            p,
            T.max_iterations(30),
            vornik.Cooling.geometric_cooling(0.9),
            vornik.IterationsPerTemp.cnst_iter_temp(10),
        ),
    ]


@pytest.mark.parametrize("inst", INSTANCES, ids=lambda inst: inst[0])
def test_starts_from_the_identity_and_reset_returns_there(inst):
    n = len(inst[1])
    identity = tuple(range(n))
    p = P.array_problem(M.swap(), make_evaluation(inst))
    assert p.eval() == ref_value(inst, identity)
    for s in every_search(p):
        s.run()
        p.reset()
        assert p.eval() == ref_value(inst, identity)
        assert read_state(p, n, inst) == identity
    assert p.eval() == p.eval()  # nothing is consumed by eval


@pytest.mark.parametrize("kind", ["empty_bins", "empty_space", "empty_space_exp"])
def test_empty_problem_stays_empty(kind):
    p = P.array_problem(M.swap(), make_evaluation((kind, [], 6.0)))
    before = p.eval()
    p.reset()
    assert p.eval() == before == ref_value((kind, [], 6.0), ())


def test_set_eval_type_keeps_the_state():
    rnd = random.Random(8)
    first = random_instance("tsp", 6, rnd)
    p = P.array_problem(M.swap(), make_evaluation(first))
    _, state = descent_run(first, "swap", tuple(range(6)), True, goal_crit(("always",), True))
    L.steepest_descent(True, p, T.always_true()).run()
    assert state != tuple(range(6))
    for other in [random_instance(k, 6, rnd, False) for k in ("tsp", "empty_space_exp", "qap")]:
        p.set_eval_type(make_evaluation(other))
        assert p.eval() == ref_value(other, state)
    # and searches go on from that state under the last objective
    expected, _ = descent_run(other, "swap", state, False, goal_crit(("always",), False))
    assert values(L.steepest_descent(False, p, T.always_true()).run()) == expected


@pytest.mark.parametrize(
    "size,other,other_size",
    [
        (5, E.tsp(sym_matrix(3)), 3),
        (5, E.empty_bins([], 1.0), 0),
        (5, E.qap(sym_matrix(7), sym_matrix(7)), 7),
        (0, E.empty_space([1.0, 2.0], 3.0), 2),
    ],
)
def test_set_eval_type_refuses_another_size(size, other, other_size):
    inst = ("empty_space_exp", [float(k + 1) for k in range(size)], 4.0)
    p = P.array_problem(M.swap(), make_evaluation(inst))
    L.steepest_descent(True, p, T.always_true()).run()
    before = p.eval()
    with pytest.raises(ValueError) as info:
        p.set_eval_type(other)
    words = str(info.value).replace(",", " ").split()
    assert str(size) in words and str(other_size) in words
    # the problem is untouched and still usable
    assert p.eval() == before
    assert len(L.tabu_search(True, p, T.max_iterations(2)).run()) >= 2


@pytest.mark.parametrize("new_kind", ["swap", "reverse", "swap_tsp"])
def test_set_move_type_keeps_the_state_and_changes_the_neighbourhood(new_kind):
    inst = ("tsp", sym_matrix(7, 3))
    p = P.array_problem(M.swap(), make_evaluation(inst))
    _, state = descent_run(inst, "swap", tuple(range(7)), False, goal_crit(("always",), False))
    L.steepest_descent(False, p, T.always_true()).run()
    value = p.eval()
    p.set_move_type(make_move_type(new_kind))
    assert p.eval() == value
    expected, after = descent_run(inst, new_kind, state, True, goal_crit(("always",), True))
    assert values(L.steepest_descent(True, p, T.always_true()).run()) == expected
    assert read_state(p, 7, inst) == after


def test_move_type_set_later_is_sized_at_once():
    inst = ("tsp", sym_matrix(10, 4))
    p = P.array_problem(M.swap(), make_evaluation(inst))
    p.set_move_type(M.swap_tsp(5))
    expected, _ = annealing_run(
        inst, "swap_tsp", RefRng(5), tuple(range(10)), True, goal_crit(("iters", 60), True), 60
    )
    assert values(annealing(p, 60).run()) == expected
    p.reset()
    crit = goal_crit(("always",), True)
    expected, _ = descent_run(inst, "swap_tsp", tuple(range(10)), True, crit)
    assert values(L.steepest_descent(True, p, T.always_true()).run()) == expected


@pytest.mark.parametrize("seed", [None, 0, 77])
def test_problems_built_from_one_move_type_draw_alike(seed):
    """Each problem copies the generator as it stands in the MoveType object, which
    itself never advances; after set_seed with one seed they draw alike again."""
    inst = ("qap", sym_matrix(6, 5), sym_matrix(6, 6))
    move_type = M.reverse(seed)
    p = P.array_problem(move_type, make_evaluation(inst))
    q = P.array_problem(move_type, make_evaluation(inst))
    first = values(annealing(p, 80).run())
    assert values(annealing(q, 80).run()) == first
    if seed is not None:
        assert (
            first
            == annealing_run(
                inst,
                "reverse",
                RefRng(seed),
                tuple(range(6)),
                True,
                goal_crit(("iters", 80), True),
                80,
            )[0]
        )
    values(annealing(p, 37).run())  # p's generator runs ahead
    late = P.array_problem(move_type, make_evaluation(inst))
    assert values(annealing(late, 80).run()) == first

    for x in (p, q):
        x.reset()
        x.set_seed(123)
    again = values(annealing(p, 80).run())
    assert values(annealing(q, 80).run()) == again
    rng = RefRng(123)
    assert (
        again
        == annealing_run(
            inst, "reverse", rng, tuple(range(6)), True, goal_crit(("iters", 80), True), 80
        )[0]
    )


def test_set_seed_keeps_the_state():
    inst = ("tsp", sym_matrix(6, 9))
    p = P.array_problem(M.swap(3), make_evaluation(inst))
    annealing(p, 50).run()
    state, value = read_state(p, 6, inst), p.eval()
    p.set_seed(2**64 - 1)
    assert p.eval() == value and read_state(p, 6, inst) == state
    rng = RefRng(2**64 - 1)
    expected, _ = annealing_run(inst, "swap", rng, state, True, goal_crit(("iters", 50), True), 50)
    assert values(annealing(p, 50).run()) == expected


def test_reset_leaves_the_generator_where_it_was():
    inst = ("tsp", sym_matrix(6, 10))
    p = P.array_problem(M.swap(9), make_evaluation(inst))
    rng = RefRng(9)
    identity = tuple(range(6))
    first, _ = annealing_run(inst, "swap", rng, identity, True, goal_crit(("iters", 40), True), 40)
    assert values(annealing(p, 40).run()) == first
    p.reset()
    # the model's generator goes on from where the first run left it
    second, _ = annealing_run(inst, "swap", rng, identity, True, goal_crit(("iters", 40), True), 40)
    assert second != first
    assert values(annealing(p, 40).run()) == second


@pytest.mark.parametrize(
    "call,message",
    [
        (
            lambda p: p.set_eval_type(3),
            "argument 'eval_type': 'int' object cannot be converted to 'Evaluation'",
        ),
        (
            lambda p: p.set_move_type(E.tsp([])),
            "argument 'move_type': 'Evaluation' object cannot be converted to 'MoveType'",
        ),
        (lambda p: p.set_seed(1.0), "argument 'seed': "),
    ],
)
def test_argument_errors_name_the_argument(call, message):
    p = P.array_problem(M.swap(), E.tsp(sym_matrix(3)))
    with pytest.raises(TypeError) as info:
        call(p)
    assert str(info.value).startswith(message)
    assert p.eval() == ref_value(("tsp", sym_matrix(3)), (0, 1, 2))


def test_seed_out_of_range():
    p = P.array_problem(M.swap(), E.tsp(sym_matrix(3)))
    for seed in (-1, 2**64):
        with pytest.raises(OverflowError):
            p.set_seed(seed)


FOREIGN = [
    (P.eval, ()),
    (P.reset, ()),
    (P.set_seed, (1,)),
    (P.set_move_type, (M.swap(),)),
    (P.set_eval_type, (E.tsp([]),)),
]


@pytest.mark.parametrize("method,args", FOREIGN)
@pytest.mark.parametrize("receiver", [5, M.swap()])
def test_foreign_receiver_is_refused(method, args, receiver):
    with pytest.raises(TypeError, match="Problem"):
        method(receiver, *args)


@pytest.mark.xfail(
    strict=True,
    reason="the interpreter's method descriptor refuses a foreign receiver with its own "
    "message before the module's receiver check",
)
@pytest.mark.parametrize("method,args", FOREIGN)
def test_foreign_receiver_message(method, args):
    with pytest.raises(TypeError) as info:
        method(5, *args)
    assert str(info.value) == "'int' object cannot be converted to 'Problem'"
