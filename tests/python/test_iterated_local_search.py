"""Iterated local search from Python: a published optimum reached, runs repeated under
a seed, the run log's shape, problems outside the tour search, and refused arguments."""

import math
from pathlib import Path

import pytest

import vornik
from conftest import InternalFailure, python_child, read_state, sym_matrix

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)
DATA = Path(__file__).resolve().parents[2] / "data"
# TSPLIB's optimal berlin52 tour measured with unrounded Euclidean distances.
BERLIN52_OPTIMUM = 7544.365901904087


def berlin52():
    return E.tsp_from_coord2d(str(DATA / "berlin52.coord2d.txt"))


def test_reaches_the_berlin52_optimum_and_logs_each_new_best():
    problem = P.array_problem(M.swap_tsp(1), berlin52())
    start = problem.eval()
    log = L.iterated_local_search(True, problem, T.max_iterations(3000), seed=1).run()
    assert log[0][1:] == (start, start, 0)
    assert log[-1][1] == pytest.approx(BERLIN52_OPTIMUM, rel=1e-12)
    assert problem.eval() == log[-1][2]
    # Rows inside the run add up gains; the last row is measured afresh.
    bests = [row[1] for row in log]
    assert all(b <= a * (1 + 1e-12) for a, b in zip(bests, bests[1:]))
    assert log[-1][3] == 3000


def test_same_seed_repeats_the_run():
    def run(seed):
        problem = P.array_problem(M.swap_tsp(1), berlin52())
        log = L.iterated_local_search(True, problem, T.max_iterations(200), seed=seed).run()
        return [row[1:] for row in log], problem.eval()

    assert run(5) == run(5)


def test_zero_iterations_gives_two_rows_with_the_start_value():
    problem = P.array_problem(M.reverse(1), berlin52())
    start = problem.eval()
    log = L.iterated_local_search(True, problem, T.max_iterations(0), seed=1).run()
    assert [row[1:] for row in log] == [(start, start, 0), (start, start, 0)]
    assert problem.eval() == start


@pytest.mark.parametrize("minimize", [True, False])
@pytest.mark.parametrize("kind", ["swap", "reverse"])
def test_other_problems_end_at_a_local_optimum_of_their_move_type(kind, minimize):
    n = 8
    d = sym_matrix(n, seed=3)
    f = sym_matrix(n, seed=4, low=0, high=5)
    problem = P.array_problem(getattr(M, kind)(2), E.qap(d, f))
    start = problem.eval()
    log = L.iterated_local_search(minimize, problem, T.max_iterations(30), seed=2).run()
    end = problem.eval()
    assert log[-1][2] == pytest.approx(end, rel=1e-12)
    assert (end <= start) if minimize else (end >= start)
    # Steepest descent finds nothing left to improve.
    after = L.steepest_descent(minimize, problem, T.always_true()).run()
    assert after[-1][1] == end
    assert sorted(read_state(problem, n, ("qap", d, f))) == list(range(n))


def _asymmetric(n):
    d = sym_matrix(n, seed=5)
    d[0][1] += 7.0
    return E.tsp(d)


# Problems outside the tour search walk along plateaus (an equal value is kept), so
# the state can end as a neighbour or a rotation of the best one; the run ends on the
# best state itself.
@pytest.mark.parametrize(
    "minimize, move, evaluation",
    [
        pytest.param(True, M.swap, lambda: _asymmetric(12), id="asymmetric"),
        pytest.param(
            True, M.swap, lambda: E.qap(sym_matrix(9, 1), sym_matrix(9, 2, 0, 3)), id="qap"
        ),
        pytest.param(
            True, M.swap, lambda: E.empty_space([3, 5, 2, 7, 4, 4, 6, 1, 3, 5], 10), id="bins"
        ),
        pytest.param(False, M.swap_tsp, lambda: E.tsp(sym_matrix(12, 3)), id="maximising"),
        pytest.param(True, M.swap, lambda: E.tsp(sym_matrix(6, 4)), id="six-cities"),
    ],
)
def test_other_problems_end_on_their_best_state(minimize, move, evaluation):
    problem = P.array_problem(move(3), evaluation())
    log = L.iterated_local_search(minimize, problem, T.max_iterations(60), seed=4).run()
    assert problem.state() == problem.best_state()
    assert problem.eval() == log[-1][1] == log[-1][2]


def _row_of_inf(n):
    d = sym_matrix(n, seed=7)
    for x in range(n):
        if x != 3:
            d[3][x] = d[x][3] = math.inf
    return E.tsp(d)


def _far_points(n):
    # Finite points whose distances overflow to inf across the gap.
    return E.tsp_from_coords(
        [((-1e300 if c % 2 else 1e300) * (1 + c), 1e300 * c) for c in range(n)]
    )


def _constant(n, value):
    return E.tsp([[0.0 if a == b else value for b in range(n)] for a in range(n)])


# Tours no sum can measure: every tour takes an infinite edge, or its length (and the
# 1-tree's behind the candidate lists) overflows. The run still ends after its
# iterations (the generous time limit only turns a hang into a failure), breaks
# nothing, and ends on its best state.
@pytest.mark.parametrize(
    "evaluation",
    [
        pytest.param(lambda: _row_of_inf(12), id="row-of-inf"),
        pytest.param(lambda: _far_points(12), id="points-1e300-apart"),
        pytest.param(lambda: _constant(12, 1e308), id="all-1e308"),
        pytest.param(lambda: _constant(100, 1e307), id="1e307-100-cities"),
    ],
)
def test_tours_whose_length_is_infinite_end_after_their_iterations(evaluation):
    problem = P.array_problem(M.swap_tsp(1), evaluation())
    limit = T.multi_crit_and([T.max_iterations(30), T.max_sec(30)])
    log = L.iterated_local_search(True, problem, limit, seed=1).run()
    assert log[-1][3] == 30
    assert problem.eval() == math.inf
    assert problem.state() == problem.best_state()
    assert sorted(problem.state()) == list(range(len(problem.state())))
    # Nothing broke: the problem and a new search on it still work.
    steepest = L.steepest_descent(True, problem, T.max_iterations(5)).run()
    assert steepest[-1][3] <= 5


# Equal tours (a rotation, a reflection) can differ in the last bit of their
# length, so some swaps between them rate as gains, and a descent went round
# such a cycle for ever, recording every move, until memory ran out. The child
# runs under a memory limit, so a regression fails at once.
CYCLING_CHILD = """
import resource, vornik
from vornik import LocalSearch as L, Problem as P, MoveType as M, Termination as T, Evaluation as E
resource.setrlimit(resource.RLIMIT_AS, (1 << 31, 1 << 31))
ev = E.tsp_from_coords([[-49, 11], [60, 60], [43, -60], [-3, -45]])
for move_type in (M.swap(seed=1), M.swap(seed=2), M.reverse(seed=1)):
    p = P.array_problem(move_type, ev)
    log = L.iterated_local_search(True, p, T.max_iterations(11), seed=1).run()
    assert log[-1][3] == 11 and p.state() == p.best_state(), log
    assert abs(p.eval() - 361.56007209789) < 1e-9, p.eval()
# Or-opt moves between equal tours, likewise (each "gain" about 2e-14).
ev = E.tsp_from_coords([[-25, 45], [0, 58], [-21, 25], [-26, 50], [-60, -6]])
p = P.array_problem(M.or_opt(seed=1), ev)
log = L.iterated_local_search(True, p, T.max_iterations(22), seed=1).run()
assert log[-1][3] == 22 and p.state() == p.best_state(), log
print("ok")
"""


def test_descent_ends_where_rounding_makes_a_cycle_of_gains():
    done = python_child(CYCLING_CHILD)
    assert done.stdout.strip() == "ok", done.stderr


@pytest.mark.parametrize("move_type", [M.swap_tsp(1), M.reverse(1), M.or_opt(seed=1), M.swap(1)])
def test_a_tour_with_one_edge_of_minus_infinity_ends_after_its_iterations(move_type):
    n = 8
    d = [[float(abs(i - j)) for j in range(n)] for i in range(n)]
    d[0][1] = d[1][0] = -math.inf
    problem = P.array_problem(move_type, E.tsp(d))
    limit = T.multi_crit_and([T.max_iterations(18), T.max_sec(30)])
    log = L.iterated_local_search(True, problem, limit, seed=1).run()
    assert log[-1][3] == 18 and log[-1][1] == -math.inf
    assert problem.state() == problem.best_state()


def test_refused_arguments():
    problem = P.array_problem(M.swap_tsp(1), berlin52())
    with pytest.raises(ValueError, match="neighbors must be at least 1"):
        L.iterated_local_search(True, problem, T.always_true(), neighbors=0)
    with pytest.raises(TypeError):
        L.iterated_local_search(True, problem, T.always_true(), seed=1.5)
    with pytest.raises(TypeError):
        L.iterated_local_search(1, problem, T.always_true())
    with pytest.raises(OverflowError):
        L.iterated_local_search(True, problem, T.always_true(), seed=-1)
    search = L.iterated_local_search(True, problem, T.max_iterations(1), seed=1, neighbors=4)
    multi = P.array_problem(M.multi_neighbor([M.swap(1)]), berlin52())
    with pytest.raises(InternalFailure, match="Can't use multiNeighbor in Iterated Local Search"):
        search.set_problem(multi)


def test_signature_text():
    assert L.iterated_local_search.__text_signature__ == (
        "(minimize, problem, termination_function, seed=None, neighbors=None)"
    )
