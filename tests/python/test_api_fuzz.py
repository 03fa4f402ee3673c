"""Robustness of the whole Python surface: a short randomised run with fixed
seeds (fuzz_api.py has the rules it checks), and the cases it found or that
are too costly to leave to chance."""

import sys

import pytest

import vornik
from conftest import IS_PYPY, InternalFailure
from fuzz_api import Fuzzer, Index, Seq

# About half a minute per interpreter on a loaded two-core machine; the time
# cap only guards against a much slower machine.
CASES = 1200 if IS_PYPY else 2500
SECONDS_CAP = 27


@pytest.mark.parametrize("seed", [11, 12])
def test_random_calls_keep_the_rules(seed):
    # every option is on by default: the inputs and checks that once reached
    # the faults since fixed (FIFOs, /dev/zero, ctypes arrays, numpy dates,
    # altered pickles, ...)
    fuzzer = Fuzzer(seed, max_findings=10)
    assert all(getattr(fuzzer.options, name) for name in fuzzer.options.NAMES)
    try:
        fuzzer.run(cases=CASES, seconds=SECONDS_CAP, case_timeout=120)
    finally:
        fuzzer.close()
    assert fuzzer.findings == []
    # the run reached every kind of outcome, not only argument refusals
    assert fuzzer.outcomes.get("ok", 0) > fuzzer.calls // 3
    assert fuzzer.methods["LocalSearch.run"].get("ok", 0) > 0
    assert fuzzer.methods["benchmark"].get("ok", 0) > 0


def tsp4():
    return [[0, 3, 4, 2], [3, 0, 4, 6], [4, 4, 0, 5], [2, 6, 5, 0]]


# A __len__ is only a hint for reserving room: a lie, however large, must
# not change what a list argument means.
LYING_LENGTHS = [2**62, 2**40, 2**31 + 5, sys.maxsize, 0, 1]


@pytest.mark.parametrize("length", LYING_LENGTHS)
def test_lying_len_changes_nothing(length):
    bins = vornik.Evaluation.empty_space(Seq([4.0, 4.0, 4.0], length=length), 10.0)
    p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), bins)
    assert p.eval() == 8.0

    matrix = vornik.Evaluation.tsp(Seq([Seq(row, length=length) for row in tsp4()], length=length))
    p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), matrix)
    assert p.eval() == 14.0

    limit = vornik.Termination.multi_crit_and(
        Seq([vornik.Termination.max_iterations(0)], length=length)
    )
    s = vornik.LocalSearch.steepest_descent(True, p, limit)
    assert len(s.run()) == 2

    members = Seq([vornik.MoveType.swap(seed=1), vornik.MoveType.reverse(seed=2)], length=length)
    vornik.MoveType.multi_neighbor(members, Seq([0.5, 0.5], length=length))

    result = vornik.benchmark(
        Seq([s], length=length), Seq([p], length=length), seeds=Seq([3, 4], length=length)
    )
    assert [len(per_problem) for per_problem in result[0]] == [2]


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: vornik.MoveType.swap(**{"seed\x00": 5}), "seed\x00"),
        (lambda: vornik.MoveType.swap(**{"seed\x00junk": 5}), "seed\x00junk"),
        (lambda: vornik.MoveType.swap(**{"\udc80": 5}), "\udc80"),
        (
            lambda: vornik.Termination.max_iterations(**{"max_iterations\x00": 5}),
            "max_iterations\x00",
        ),
    ],
)
def test_keyword_is_compared_as_a_whole(call, name):
    # a keyword with an embedded NUL used to match the parameter cut at the NUL
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value).endswith(f" got an unexpected keyword argument '{name}'")


@pytest.mark.parametrize("size", [4294967295, 268435456])
def test_impossible_tabu_list_is_an_internal_failure(size):
    # refused before anything is reserved, not a MemoryError and not a crash
    p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), vornik.Evaluation.tsp(tsp4()))
    s = vornik.LocalSearch.tabu_search(True, p, vornik.Termination.max_iterations(3), size)
    with pytest.raises(InternalFailure):
        s.run()
    with pytest.raises(InternalFailure):  # the run broke the problem too
        p.eval()


def test_default_seed_list_too_long_fails_after_the_marker(capfd):
    p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), vornik.Evaluation.tsp(tsp4()))
    s = vornik.LocalSearch.steepest_descent(True, p, vornik.Termination.max_iterations(3))
    for runs in (2**28, Index(2**28), 2**64 - 1):
        with pytest.raises(InternalFailure):
            vornik.benchmark([s], [p], runs=runs)
    assert capfd.readouterr().out == "hii\n" * 3
    assert p.eval() == 14.0  # nothing ran, nothing broke


def test_long_default_seed_list_without_algorithms_returns_at_once():
    # the seed list is built (2**20 entries) but there is nothing to run
    p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), vornik.Evaluation.tsp(tsp4()))
    assert vornik.benchmark([], [p], runs=2**20) == []


def test_largest_iteration_limit_ends_at_the_local_optimum():
    e = vornik.Evaluation.tsp([[0.0, 1.0], [2.0, 0.0]])
    p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), e)
    rows = vornik.LocalSearch.steepest_descent(
        True, p, vornik.Termination.max_iterations(2**32 - 1)
    ).run()
    assert rows[-1][3] == 0  # the only move does not improve


# The other modes, briefly (tools/fuzz_api_long.sh runs them long, MODE=...).


def test_signals_mode_keeps_the_rule():
    import fuzz_modes

    fuzzer = Fuzzer(21, max_findings=10)
    try:
        fuzz_modes.run_signals(fuzzer, seconds=2, first_runs=False)
    finally:
        fuzzer.close()
    assert fuzzer.findings == []
    assert fuzzer.outcomes["signals raised"] > 0


@pytest.mark.skipif(sys.platform != "linux", reason="reads /proc/self/statm")
def test_memory_mode_stays_flat():
    import fuzz_modes

    fuzzer = Fuzzer(31, max_findings=10)
    try:
        fuzz_modes.run_memory(fuzzer, seconds=2, repeats=3000)
    finally:
        fuzzer.close()
    assert fuzzer.findings == []
    assert fuzzer.outcomes["memory loops"] > 0


def test_threads_mode_keeps_the_rule():
    import thread_stress

    findings, counts = thread_stress.stress(2, 8, 41)
    assert findings == []
    assert counts.get("ok", 0) > 0
