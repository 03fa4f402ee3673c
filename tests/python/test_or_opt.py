"""MoveType.or_opt from Python: every search takes it, seeded draws repeat, and the
values a run reports are the values of the states it leaves."""

import pytest

import vornik
from conftest import sym_matrix

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)


def tour(n=12, seed=1):
    return E.tsp(sym_matrix(n, seed=seed))


def test_signature_text():
    assert M.or_opt.__text_signature__ == "(seed=None)"


@pytest.mark.parametrize("search", ["steepest", "tabu", "annealing", "ils"])
def test_searches_run_on_it_and_report_the_state_they_leave(search):
    problem = P.array_problem(M.or_opt(4), tour())
    start = problem.eval()
    if search == "steepest":
        s = L.steepest_descent(True, problem, T.always_true())
    elif search == "tabu":
        s = L.tabu_search(True, problem, T.max_iterations(40))
    elif search == "annealing":
        s = L.simulated_annealing(
            30,
            True,
            problem,
            T.max_iterations(300),
            vornik.Cooling.geometric_cooling(0.9),
            vornik.IterationsPerTemp.cnst_iter_temp(10),
        )
    else:
        s = L.iterated_local_search(True, problem, T.max_iterations(20), seed=1)
    log = s.run()
    assert log[-1][2] == pytest.approx(problem.eval(), abs=1e-9)
    assert min(row[1] for row in log) <= start


def test_steepest_descent_with_it_stops_at_a_local_optimum():
    problem = P.array_problem(M.or_opt(4), tour(15, seed=2))
    first = L.steepest_descent(True, problem, T.always_true()).run()
    again = L.steepest_descent(True, problem, T.always_true()).run()
    assert len(again) == 2 and again[-1][1] == first[-1][1]


def test_vns_member_and_seeded_draws_repeat():
    def run(seed):
        problem = P.array_problem(M.multi_neighbor([M.swap(1), M.or_opt(seed)]), tour(10, 3))
        L.vns(True, problem, T.always_true()).run()
        kicked = P.array_problem(M.or_opt(seed), E.qap(sym_matrix(9, 4), sym_matrix(9, 5)))
        log = L.iterated_local_search(True, kicked, T.max_iterations(30), seed=seed).run()
        return problem.eval(), [row[1:] for row in log]

    assert run(8) == run(8)
