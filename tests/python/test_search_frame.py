"""What every search shares: the shape of a run log, the problem shared with Python and
with other searches, reset and set_problem, and the handles that an internal failure
leaves broken."""

import pytest

import vornik
from conftest import InternalFailure, sym_matrix, values

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)


def descent(p, t=None):
    return L.steepest_descent(True, p, t or T.always_true())


def annealing(p, t=None):
    return L.simulated_annealing(
        20,
        True,
        p,
        t or T.max_iterations(200),
        vornik.Cooling.geometric_cooling(0.9),
        vornik.IterationsPerTemp.cnst_iter_temp(10),
    )


def tabu(p, t=None):
    return L.tabu_search(True, p, t or T.max_iterations(20))


def vns(p, t=None):
    return L.vns(True, p, t or T.always_true())


SEARCHES = [descent, annealing, tabu, vns]
REFUSING = [
    (descent, "Can't use multiNeighbor in Steepest Descent"),
    (annealing, "Can't use multiNeighbor in Simulated Annealing"),
    (tabu, "Can't use multiNeighbor in Tabu Search"),
]


def value_left(build, log):
    """The value of the state a run left: descent's last row carries the rejected
    candidate where the others carry the current value."""
    return log[-1][1] if build is descent else log[-1][2]


def tour(n=7, seed=3, move=None):
    return P.array_problem(move or M.swap(), E.tsp(sym_matrix(n, seed)))


def test_local_search_has_no_constructor():
    with pytest.raises(TypeError, match="^No constructor defined$"):
        L()


@pytest.mark.parametrize("build", SEARCHES)
def test_run_log_rows(build):
    p = tour()
    log = build(p).run()
    assert isinstance(log, list) and len(log) >= 2
    for row in log:
        assert type(row) is tuple and [type(x) for x in row] == [int, float, float, int]
        assert row[0] >= 0
    assert [row[0] for row in log] == sorted(row[0] for row in log)
    assert log[0][1:] == (log[0][1], log[0][1], 0)
    assert p.eval() == value_left(build, log)


@pytest.mark.parametrize("first", SEARCHES)
@pytest.mark.parametrize("second", SEARCHES)
def test_searches_share_one_problem(first, second):
    p = tour()
    a, b = first(p), second(p)
    end = value_left(first, a.run())
    assert b.run()[0][1] == end  # b starts where a left the problem
    assert p.eval() == b.run()[0][1]


@pytest.mark.parametrize("build", SEARCHES)
def test_reset_on_a_search_resets_its_problem(build):
    p = tour()
    start = p.eval()
    other = tabu(p)
    s = build(p)
    other.run()
    assert p.eval() != start
    s.reset()
    assert p.eval() == start
    assert other.run()[0][1] == start


@pytest.mark.parametrize("build", SEARCHES)
def test_set_problem_moves_the_search_to_another_problem(build):
    p, q = tour(seed=3), tour(seed=4)
    p_start, q_start = p.eval(), q.eval()
    s = build(p)
    s.set_problem(q)
    log = s.run()
    assert log[0][1] == q_start and q.eval() == value_left(build, log)
    assert p.eval() == p_start
    s.reset()
    assert q.eval() == q_start


@pytest.mark.parametrize("build,message", REFUSING)
def test_set_problem_refuses_a_multi_neighbor_and_breaks_both(build, message):
    old = tour()
    old_value = old.eval()
    multi = tour(move=M.multi_neighbor([M.swap(), M.reverse()]))
    s = build(old)
    with pytest.raises(InternalFailure) as info:
        s.set_problem(multi)
    assert info.value.args == (message,)
    calls = [
        s.run,
        s.reset,
        lambda: s.set_problem(tour()),
        lambda: s.set_termination(T.always_true()),
        multi.eval,
        multi.reset,
        lambda: multi.set_seed(3),
        vns(multi).run,
    ]
    for call in calls:
        with pytest.raises(InternalFailure):
            call()
    # the problem held before was never locked by the refusal
    assert old.eval() == old_value
    assert len(descent(old).run()) >= 2


@pytest.mark.parametrize(
    "build,message",
    [
        (descent, "MultiNeighbor doesn't support get_all_mov"),
        (tabu, "MultiNeighbor doesn't support get_all_mov"),
        (annealing, "MultiNeighbor doesn't support get_move"),
    ],
)
def test_failure_inside_a_run_breaks_search_and_problem(build, message):
    p = tour(move=M.multi_neighbor([M.swap()]))
    bystander = tour()
    s = build(p)
    sharing = vns(p)
    with pytest.raises(InternalFailure) as info:
        s.run()
    assert info.value.args == (message,)
    for call in (s.run, s.reset, lambda: s.set_problem(bystander), p.eval, p.reset, sharing.run):
        with pytest.raises(InternalFailure):
            call()
    assert len(descent(bystander).run()) >= 2


def test_search_on_a_broken_problem_breaks_too():
    p = P.array_problem(M.swap(), E.tsp([]))  # no tour to evaluate
    with pytest.raises(InternalFailure):
        p.eval()
    s = descent(p)
    with pytest.raises(InternalFailure):
        s.run()
    # the failure happened while the search was locked
    with pytest.raises(InternalFailure):
        s.set_problem(tour())


def test_internal_failure_passes_exception_handlers():
    p = tour(move=M.multi_neighbor([]))
    try:
        descent(p).run()
    except Exception:  # noqa: BLE001 - the failure must not land here
        pytest.fail("caught as an Exception")
    except BaseException as exc:  # noqa: B036
        assert isinstance(exc, InternalFailure)


def constructors():
    """Each search constructor with the arguments it takes before and after the three
    every search takes (minimize, problem, termination_function)."""
    cooling = vornik.Cooling.geometric_cooling(0.9)
    per_temperature = vornik.IterationsPerTemp.cnst_iter_temp(10)
    return [
        (L.simulated_annealing, (20,), (cooling, per_temperature)),
        (L.steepest_descent, (), ()),
        (L.tabu_search, (), ()),
        (L.vns, (), ()),
        (L.robust_tabu_search, (), ()),
        (L.iterated_local_search, (), ()),
        (L.iterated_greedy, (), ()),
    ]


NOT_BOOL = "argument 'minimize': 'int' object cannot be converted to a boolean"


@pytest.mark.parametrize("make, before, after", constructors())
@pytest.mark.parametrize(
    "minimize, problem, termination, message",
    [
        (1, "p", "t", NOT_BOOL),
        (True, 3, "t", "argument 'problem': 'int' object cannot be converted to 'Problem'"),
        (
            True,
            "p",
            "p",
            "argument 'termination_function': 'Problem' object cannot be converted to"
            " 'Termination'",
        ),
        (1, 3, "p", NOT_BOOL),  # read in order: the first wrong one is named
    ],
)
def test_shared_parameters_named_in_errors(
    make, before, after, minimize, problem, termination, message
):
    p, t = tour(), T.always_true()
    given = {"p": p, "t": t}
    shared = [
        given.get(x, x) if isinstance(x, str) else x for x in (minimize, problem, termination)
    ]
    with pytest.raises(TypeError) as info:
        make(*before, *shared, *after)
    assert str(info.value) == message
    assert make(*before, True, p, t, *after) is not None


@pytest.mark.parametrize("build", SEARCHES)
def test_search_argument_errors(build):
    s = build(tour())
    with pytest.raises(TypeError) as info:
        s.set_problem(3)
    assert str(info.value) == "argument 'problem': 'int' object cannot be converted to 'Problem'"
    with pytest.raises(TypeError) as info:
        s.set_termination(tour())
    assert str(info.value) == (
        "argument 'termination_function': 'Problem' object cannot be converted to 'Termination'"
    )
    assert len(s.run()) >= 2  # nothing was broken


@pytest.mark.parametrize("build", SEARCHES)
def test_set_termination_then_run_again(build):
    p = tour()
    s = build(p, T.max_iterations(0))
    v = p.eval()
    assert values(s.run()) == [(v, v, 0), (v, v, 0)]
    s.set_termination(T.max_iterations(3))
    assert s.run()[-1][3] <= 3
