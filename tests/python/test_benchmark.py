"""The module function benchmark: every search on every problem once per seed.

The oracle is the same work done by hand through the public methods on a
second, identical set of objects: for each algorithm (with the termination
installed) and each problem, set_problem, then per seed set_seed, reset and
run. Annealing at temperature 0 rejects every worsening move, so its runs
depend only on the problem's seeded moves and repeat exactly.
"""

import io
import sys

import pytest

import vornik
from conftest import InternalFailure, sym_matrix

M = vornik.MoveType
E = vornik.Evaluation
P = vornik.Problem
L = vornik.LocalSearch
T = vornik.Termination


def values(log):
    return [row[1:] for row in log]


def all_values(result):
    return [
        [[values(log) for log in per_problem] for per_problem in per_algorithm]
        for per_algorithm in result
    ]


def by_hand(algorithms, problems, termination=None, seeds=range(10)):
    out = []
    for a in algorithms:
        if termination is not None:
            a.set_termination(termination)
        per_algorithm = []
        for p in problems:
            a.set_problem(p)
            per_problem = []
            for s in seeds:
                p.set_seed(s)
                p.reset()
                per_problem.append(values(a.run()))
            per_algorithm.append(per_problem)
        out.append(per_algorithm)
    return out


def tsp(n, seed, move_type=M.swap):
    return P.array_problem(move_type(seed=100 + seed), E.tsp(sym_matrix(n, seed=seed)))


def annealing(problem, termination=None, minimize=True):
    return L.simulated_annealing(
        0,
        minimize,
        problem,
        termination or T.max_iterations(30),
        vornik.Cooling.geometric_cooling(0.5),
        vornik.IterationsPerTemp.cnst_iter_temp(6),
    )


def descent_part_way(problem):
    """Leave the problem one improving move away from its start, and return its value."""
    L.steepest_descent(True, problem, T.max_iterations(1)).run()
    return problem.eval()


@pytest.fixture
def bench(capfd):
    """benchmark, checking that the call wrote exactly one marker line."""

    def call(*args, **kwargs):
        capfd.readouterr()
        try:
            return vornik.benchmark(*args, **kwargs)
        finally:
            assert capfd.readouterr().out == "hii\n"

    return call


@pytest.fixture
def nothing_printed(capfd):
    capfd.readouterr()
    yield
    assert capfd.readouterr().out == ""


def test_marker_goes_to_the_process_stdout_not_sys_stdout(capfd, monkeypatch):
    replaced = io.StringIO()
    monkeypatch.setattr(sys, "stdout", replaced)
    p = tsp(5, 1)
    assert vornik.benchmark([], []) == []
    assert vornik.benchmark([L.steepest_descent(True, p, T.always_true())], [p], runs=1) != []
    monkeypatch.undo()
    assert replaced.getvalue() == ""
    assert capfd.readouterr().out == "hii\nhii\n"


def mixed(termination=None):
    """Two problems and the four searches, goals mixed; vns on a simple move type."""
    p1, p2 = tsp(7, 1), tsp(6, 2, M.reverse)
    t = termination or T.max_iterations(25)
    algorithms = [
        L.steepest_descent(True, p1, t),
        annealing(p2, t),
        L.tabu_search(False, p1, t, 3),
        L.vns(True, p2, t),
        annealing(p1, t, minimize=False),
    ]
    return algorithms, [p1, p2]


def test_every_search_on_every_problem_per_seed_in_order(bench):
    algorithms, problems = mixed()
    seeds = [3, 0, 3, 12]
    result = bench(algorithms, problems, seeds=seeds)

    assert type(result) is list and len(result) == 5
    for per_algorithm in result:
        assert type(per_algorithm) is list and len(per_algorithm) == 2
        for per_problem in per_algorithm:
            assert type(per_problem) is list and len(per_problem) == 4
            for log in per_problem:
                assert type(log) is list and len(log) >= 2
                for row in log:
                    assert type(row) is tuple and [type(x) for x in row] == [int, float, float, int]
                assert [row[0] for row in log] == sorted(row[0] for row in log) and log[0][0] >= 0

    oracle_algorithms, oracle_problems = mixed()
    assert all_values(result) == by_hand(oracle_algorithms, oracle_problems, seeds=seeds)
    # The seeds reach the runs: annealing's logs differ from seed to seed,
    # and the repeated seed repeats its log.
    annealed = all_values(result)[1][0]
    assert annealed[0] == annealed[2] and annealed[0] != annealed[1]

    # The objects are left as the last runs left them: same states, same
    # generators, every search holding the last problem.
    for p, q in zip(problems, oracle_problems):
        assert p.eval() == q.eval()
    for a, b in zip(algorithms, oracle_algorithms):
        assert values(a.run()) == values(b.run())


def test_ten_runs_with_seeds_zero_to_nine_by_default(bench):
    p = tsp(8, 3)
    sa = annealing(p)
    default = all_values(bench([sa], [p]))
    expected = by_hand([annealing(q := tsp(8, 3))], [q], seeds=range(10))
    assert default == expected
    assert len(default[0][0]) == 10 and len({str(log) for log in default[0][0]}) > 1
    assert all_values(bench((sa,), (p,), None, None, None)) == expected
    assert all_values(bench(algorithms=[sa], problems=[p], runs=None, seeds=None)) == expected
    assert all_values(bench([sa], [p], runs=3)) == [[expected[0][0][:3]]]
    assert all_values(bench([sa], [p], seeds=range(3))) == [[expected[0][0][:3]]]


def test_given_seeds_override_runs(bench):
    p = tsp(8, 3)
    sa = annealing(p)
    twice = all_values(bench([sa], [p], runs=3, seeds=[7, 7]))
    once = by_hand([annealing(q := tsp(8, 3))], [q], seeds=[7])
    assert twice == [[once[0][0] * 2]]
    # A run count that would be far too large for a default seed list is
    # not looked at when seeds are given.
    assert all_values(bench([sa], [p], runs=2**40, seeds=[7])) == once


@pytest.mark.parametrize("counts", [{"runs": 0}, {"seeds": []}, {"runs": 4, "seeds": ()}])
def test_no_runs_but_every_problem_set(bench, counts):
    p_start, p_first, p_last = tsp(6, 1), tsp(6, 2), tsp(6, 3)
    first, last = descent_part_way(p_first), descent_part_way(p_last)
    sd = L.steepest_descent(True, p_start, T.max_iterations(0))
    assert bench([sd], [p_first, p_last], **counts) == [[[], []]]
    # Nothing ran: no reset, no move.
    assert (p_first.eval(), p_last.eval()) == (first, last)
    # The search now works on the last problem of the list.
    assert values(sd.run()) == [(last, last, 0), (last, last, 0)]


def test_no_algorithms(bench):
    p = tsp(6, 1)
    moved = descent_part_way(p)
    assert bench([], [p]) == []
    assert bench([], [p, p], T.max_iterations(1), 3, [1, 2]) == []
    assert bench((), ()) == []
    assert p.eval() == moved


def test_no_problems_still_installs_the_termination(bench):
    p = tsp(6, 1)
    start = p.eval()
    sd = L.steepest_descent(True, p, T.always_true())
    assert bench([sd], [], T.max_iterations(0)) == [[]]
    assert p.eval() == start
    assert values(sd.run()) == [(start, start, 0), (start, start, 0)]
    # Without a termination function the search keeps its own.
    own = L.steepest_descent(True, p, T.max_iterations(1))
    assert bench([own], []) == [[]]
    assert values(own.run())[-1][2] == 1


def test_same_search_and_same_problem_listed_twice(bench):
    p = tsp(7, 4)
    tabu = L.tabu_search(True, p, T.max_iterations(6), 2)
    result = all_values(bench([tabu, tabu], [p, p], seeds=[1, 2]))
    q = tsp(7, 4)
    one = by_hand([L.tabu_search(True, q, T.max_iterations(6), 2)], [q], seeds=[1])[0][0][0]
    assert result == [[[one, one], [one, one]], [[one, one], [one, one]]]
    assert one[-1][2] == 6


def test_termination_replaces_each_searchs_own(bench):
    algorithms, problems = mixed(T.max_iterations(40))
    result = all_values(bench(algorithms, problems, T.max_iterations(2), seeds=[5]))
    oracle_algorithms, oracle_problems = mixed(T.max_iterations(40))
    assert result == by_hand(oracle_algorithms, oracle_problems, T.max_iterations(2), seeds=[5])
    for per_algorithm in result:
        for per_problem in per_algorithm:
            assert per_problem[0][-1][2] <= 2
    # The copy stays installed after the call.
    problems[1].reset()
    assert values(algorithms[2].run())[-1][2] == 2


def test_installed_termination_keeps_the_minimising_sense(bench):
    p = tsp(8, 1)
    # A maximising descent whose own must_improve follows its goal climbs
    # for more than two moves from the start.
    own = L.steepest_descent(False, p, T.must_improve())
    climb = values(own.run())
    assert climb[-1][2] > 2
    # Installed by the benchmark, must_improve compares as when minimising:
    # the second, higher candidate already counts as no improvement.
    sd = L.steepest_descent(False, p, T.always_true())
    log = all_values(bench([sd], [p], T.must_improve(), seeds=[0]))[0][0][0]
    assert log == climb[:3] + [(climb[2][0], climb[2][0], 2)]
    p.reset()
    assert values(sd.run()) == log


CONVERSION_FAILURES = [
    (("ab", "P"), {}, TypeError, "argument 'algorithms': "),
    (
        ("P", "P"),
        {},
        TypeError,
        "argument 'algorithms': 'Problem' object cannot be converted to 'LocalSearch'",
    ),
    (
        ("S", "S"),
        {},
        TypeError,
        "argument 'problems': 'LocalSearch' object cannot be converted to 'Problem'",
    ),
    (("S", 5), {}, TypeError, "argument 'problems': "),
    (
        ("S", "P", 5),
        {},
        TypeError,
        "argument 'termination_function': 'int' object cannot be converted to 'Termination'",
    ),
    (("S", "P"), {"termination_function": "P"}, TypeError, "argument 'termination_function': "),
    (("S", "P"), {"runs": -1}, OverflowError, ""),
    (("S", "P"), {"runs": 2**64}, OverflowError, ""),
    (("S", "P"), {"runs": 1.5}, TypeError, "argument 'runs': "),
    (("S", "P"), {"runs": "3"}, TypeError, "argument 'runs': "),
    (("S", "P"), {"seeds": "01"}, TypeError, "argument 'seeds': "),
    (("S", "P"), {"seeds": 5}, TypeError, "argument 'seeds': "),
    (("S", "P"), {"seeds": [0, 1.0]}, TypeError, "argument 'seeds': "),
    (("S", "P"), {"seeds": [0, -1]}, OverflowError, ""),
    (("S", "P"), {"seeds": [0, 2**64]}, OverflowError, ""),
    (("ab", "P"), {"seeds": "x"}, TypeError, "argument 'algorithms': "),  # in parameter order
    (("S", "P", "T"), {"runs": -1, "seeds": "x"}, OverflowError, ""),
    (
        (),
        {},
        TypeError,
        "benchmark() missing 2 required positional arguments: 'algorithms' and 'problems'",
    ),
    (("S",), {}, TypeError, "benchmark() missing 1 required positional argument: 'problems'"),
    (
        ("S", "P", None, None, None, 1),
        {},
        TypeError,
        "benchmark() takes from 2 to 5 positional arguments but 6 were given",
    ),
    (("S", "P"), {"seed": [1]}, TypeError, "benchmark() got an unexpected keyword argument 'seed'"),
    (
        ("S",),
        {"algorithms": "S"},
        TypeError,
        "benchmark() got multiple values for argument 'algorithms'",
    ),
]


@pytest.mark.parametrize("args, kwargs, exc_type, message", CONVERSION_FAILURES)
def test_conversion_failures_come_before_anything(nothing_printed, args, kwargs, exc_type, message):
    p = tsp(6, 1)
    moved = descent_part_way(p)
    sd = L.steepest_descent(True, p, T.max_iterations(0))
    objects = {"S": [sd], "P": [p], "T": T.max_iterations(0)}

    def real(x):
        return objects.get(x, x) if isinstance(x, str) else x

    with pytest.raises(exc_type) as info:
        vornik.benchmark(*map(real, args), **{k: real(v) for k, v in kwargs.items()})
    assert type(info.value) is exc_type
    text = str(info.value)
    if message.endswith(": ") or not message:
        assert text.startswith(message)
    else:
        assert text == message
    if exc_type is OverflowError:
        assert not text.startswith("argument")
    elif message.startswith("argument"):
        assert isinstance(info.value.__cause__, TypeError)
    # Nothing ran: no reset, no installed termination.
    assert p.eval() == moved
    assert values(sd.run())[-1][2] == 0


@pytest.mark.parametrize("runs", [2**28, 2**32, 2**64 - 1])
def test_too_many_default_seeds(capfd, runs):
    p = tsp(6, 1)
    moved = descent_part_way(p)
    sd = L.steepest_descent(True, p, T.max_iterations(1))
    capfd.readouterr()
    with pytest.raises(InternalFailure):
        vornik.benchmark([sd], [p], runs=runs)
    assert capfd.readouterr().out == "hii\n"
    # Failed before any run, and nothing was locked: both objects work on.
    assert p.eval() == moved
    assert values(sd.run())[-1][2] <= 1


@pytest.mark.parametrize(
    "build, message",
    [
        (
            lambda p: L.steepest_descent(True, p, T.max_iterations(3)),
            "Can't use multiNeighbor in Steepest Descent",
        ),
        (lambda p: annealing(p), "Can't use multiNeighbor in Simulated Annealing"),
        (
            lambda p: L.tabu_search(True, p, T.max_iterations(3)),
            "Can't use multiNeighbor in Tabu Search",
        ),
    ],
    ids=["steepest_descent", "annealing", "tabu"],
)
def test_refused_problem_ends_the_call_and_breaks_both(bench, build, message):
    good = tsp(7, 2)
    start = good.eval()
    multi = P.array_problem(
        M.multi_neighbor([M.swap(seed=1), M.reverse(seed=1)]), E.tsp(sym_matrix(7, seed=2))
    )
    search = build(good)
    with pytest.raises(InternalFailure) as info:
        bench([search], [good, multi], seeds=[0, 1])
    assert info.value.args == (message,)
    for call in (
        search.run,
        search.reset,
        lambda: search.set_problem(good),
        multi.eval,
        multi.reset,
    ):
        with pytest.raises(InternalFailure):
            call()
    # The runs on the first problem happened and are kept in its state.
    assert good.eval() <= start


def test_vns_takes_multi_neighbor_problems_and_keeps_its_neighbourhood(bench):
    def world():
        members = [M.swap(seed=1), M.reverse(seed=1), M.swap_tsp(seed=1)]
        p = P.array_problem(M.multi_neighbor(members), E.tsp(sym_matrix(9, seed=6)))
        return L.vns(True, p, T.always_true()), p

    vns, p = world()
    result = all_values(bench([vns], [p], seeds=[0, 1, 2]))
    oracle_vns, oracle_p = world()
    assert result == by_hand([oracle_vns], [oracle_p], seeds=[0, 1, 2])
    # Later runs start in the last neighbourhood of the first one, so they
    # do not repeat it although each starts from the same state.
    first, second, third = result[0][0]
    assert first != second and second == third


def broken_by_a_run(problem):
    """A search built on a multi-neighbour problem: its run fails and breaks both handles."""
    search = L.steepest_descent(True, problem, T.always_true())
    with pytest.raises(InternalFailure):
        search.run()
    return search


def test_broken_problem_ends_the_call(bench):
    broken = P.array_problem(M.multi_neighbor([M.swap(seed=1)]), E.tsp(sym_matrix(6, seed=1)))
    broken_by_a_run(broken)
    good = tsp(6, 1)
    start = good.eval()
    for search in (
        L.steepest_descent(True, good, T.always_true()),
        L.vns(True, good, T.always_true()),
    ):
        good.reset()
        with pytest.raises(InternalFailure):
            bench([search], [good, broken], seeds=[0])
        assert good.eval() < start  # ran before the broken problem was reached
        # The failure came while the search was locked, so it is broken too.
        with pytest.raises(InternalFailure):
            search.run()


def test_broken_search_ends_the_call(bench):
    multi = P.array_problem(M.multi_neighbor([M.swap(seed=1)]), E.tsp(sym_matrix(6, seed=1)))
    broken = broken_by_a_run(multi)
    good = tsp(6, 1)
    moved = descent_part_way(good)
    with pytest.raises(InternalFailure):
        bench([broken], [good], T.max_iterations(0), seeds=[0])
    assert good.eval() == moved


def test_failure_inside_a_run_ends_the_call(bench):
    # vns on a multi-neighbour move type without members fails in its first
    # iteration, with the search and the problem locked.
    good = tsp(6, 1)
    empty = P.array_problem(M.multi_neighbor([]), E.tsp(sym_matrix(6, seed=1)))
    vns = L.vns(True, good, T.always_true())
    with pytest.raises(InternalFailure):
        bench([vns], [good, empty], seeds=[0])
    for call in (vns.run, empty.eval):
        with pytest.raises(InternalFailure):
            call()
    assert good.eval() < tsp(6, 1).eval()
