"""Evaluation.bin_packing, Evaluation.packing, and the search over bins that
the iterated local search runs on a bin_packing problem."""

import itertools
import math
import pickle
import random

import pytest

import vornik

E = vornik.Evaluation
T = vornik.Termination
MOVE_KINDS = ["swap", "swap_tsp", "reverse", "or_opt"]
BIN_KINDS = ["empty_bins", "empty_space", "empty_space_exp", "bin_packing"]


def ref_packing(kind, w, c, state):
    """Next fit as documented: the older kinds start with an open bin."""
    bins = [[]] if kind != "bin_packing" else []
    fill = 0.0
    for x in state:
        if kind != "bin_packing":
            fill += w[x]
            if fill > c:
                bins.append([])
                fill = w[x]
        elif not bins or fill + w[x] > c:
            bins.append([])
            fill = w[x]
        else:
            fill += w[x]
        bins[-1].append(x)
    return bins


def ref_value(w, c, state):
    bins = ref_packing("bin_packing", w, c, state)
    if not bins:
        return 0.0
    ratios = [min(sum(w[x] for x in b) / c, 1.0) ** 2 for b in bins]
    return len(bins) - 0.5 * sum(ratios) / len(bins)


def optimum_bins(w, c):
    """The fewest bins by trying every assignment of items to bins, item 0 in
    bin 0 and each item in at most one bin more than used so far."""
    n = len(w)
    best = n

    def place(k, fills):
        nonlocal best
        if len(fills) >= best:
            return
        if k == n:
            best = len(fills)
            return
        for b in range(len(fills)):
            if fills[b] + w[k] <= c:
                fills[b] += w[k]
                place(k + 1, fills)
                fills[b] -= w[k]
        fills.append(w[k])
        place(k + 1, fills)
        fills.pop()

    place(0, [])
    return best


def problem(evaluation, kind="swap", seed=1):
    return vornik.Problem.array_problem(getattr(vornik.MoveType, kind)(seed), evaluation)


def instance(n, seed, heavy=False):
    r = random.Random(seed)
    w = [float(r.randint(0 if heavy else 1, 12)) for _ in range(n)]
    if heavy:
        w[r.randrange(n)] = 15.0  # heavier than a bin
    return w, 10.0


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("heavy", [False, True])
def test_value_is_bins_minus_half_the_fitness_and_ceil_reads_the_count(seed, heavy):
    w, c = instance(9, seed, heavy)
    e = E.bin_packing(w, c)
    p = problem(e)
    r = random.Random(seed)
    for _ in range(20):
        state = list(range(len(w)))
        r.shuffle(state)
        p.set_state(state)
        value = p.eval()
        assert value == pytest.approx(ref_value(w, c, state), abs=1e-12)
        assert math.ceil(value) == len(e.packing(state))


def test_documented_example_and_edge_cases():
    assert problem(E.bin_packing([4, 4, 4], 10)).eval() == pytest.approx(1.8)
    assert problem(E.bin_packing([], 10)).eval() == 0.0
    # A bin over max_fill counts as full; a lone zero-weight item opens a bin.
    assert problem(E.bin_packing([20], 10)).eval() == 0.5
    assert problem(E.bin_packing([0], 10)).eval() == 1.0
    assert E.bin_packing([20, 1], 10).packing([0, 1]) == [[0], [1]]


@pytest.mark.parametrize("kind", MOVE_KINDS)
def test_searches_add_up_deltas_to_the_value(kind):
    """Every search adds the deltas of the moves it takes to its current value;
    the deltas themselves are checked move by move in the C++ tests."""
    w, c = instance(12, 5, heavy=True)
    p = problem(E.bin_packing(w, c), kind)
    log = vornik.LocalSearch.simulated_annealing(
        5,
        True,
        p,
        T.max_iterations(2000),
        vornik.Cooling.geometric_cooling(0.9),
        vornik.IterationsPerTemp.cnst_iter_temp(100),
    ).run()
    assert log[-1][2] == pytest.approx(p.eval(), abs=1e-9)
    assert len(log) > 3  # it took moves


@pytest.mark.parametrize("kind", BIN_KINDS)
def test_packing_of_every_bin_kind_is_next_fit(kind):
    w = [3.0, 8.0, 12.0, 0.0, 5.0, 5.0, 2.0, 9.0]
    e = getattr(E, kind)(w, 10.0)
    p = problem(e)
    r = random.Random(2)
    for _ in range(30):
        state = list(range(len(w)))
        r.shuffle(state)
        bins = e.packing(state)
        assert bins == ref_packing(kind, w, 10.0, state)
        assert sorted(x for b in bins for x in b) == list(range(len(w)))
        if kind == "empty_bins":
            p.set_state(state)
            assert p.eval() == len(bins) - 1


def test_packing_of_an_empty_state():
    assert E.empty_space([], 5).packing([]) == [[]]
    assert E.bin_packing([], 5).packing([]) == []


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: E.bin_packing([1, -1], 10), "item 1"),
        (lambda: E.bin_packing([1, float("nan")], 10), "item 1"),
        (lambda: E.bin_packing([float("inf")], 10), "item 0"),
        (lambda: E.bin_packing([1], 0), "max_fill"),
        (lambda: E.bin_packing([1], -2), "max_fill"),
        (lambda: E.bin_packing([1], float("nan")), "max_fill"),
        (lambda: E.tsp([[0, 1], [1, 0]]).packing([0, 1]), "bin kind"),
        (lambda: E.bin_packing([1, 2], 10).packing([0, 0]), "appears twice"),
        (lambda: E.bin_packing([1, 2], 10).packing([0]), "has 1 entries"),
    ],
)
def test_errors(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_conversion_errors_are_type_errors():
    with pytest.raises(TypeError, match="weights"):
        E.bin_packing(["a"], 10)
    with pytest.raises(TypeError, match="state"):
        E.bin_packing([1], 10).packing(["a"])


def test_pickle_keeps_the_kind():
    e = E.bin_packing([3.0, 7.5, 2.25, 6.0], 10.0)
    back = pickle.loads(pickle.dumps(e))
    for state in itertools.permutations(range(4)):
        p, q = problem(e), problem(back)
        p.set_state(list(state))
        q.set_state(list(state))
        assert p.eval() == q.eval()
        assert back.packing(list(state)) == e.packing(list(state))
    p = problem(e, "or_opt")
    p.set_state([2, 0, 3, 1])
    q = pickle.loads(pickle.dumps(p))
    assert q.eval() == p.eval() and q.state() == p.state()


def ils(p, budget=T.max_iterations(300), seed=1):
    return vornik.LocalSearch.iterated_local_search(True, p, budget, seed=seed)


@pytest.mark.parametrize("seed", range(8))
def test_search_reaches_the_brute_force_optimum_on_tiny_instances(seed):
    r = random.Random(100 + seed)
    w = [float(r.randint(1, 9)) for _ in range(r.randint(5, 8))]
    e = E.bin_packing(w, 10.0)
    best = min(ref_value(w, 10.0, list(s)) for s in itertools.permutations(range(len(w))))
    p = problem(e)
    log = ils(p).run()
    assert math.ceil(p.eval()) == optimum_bins(w, 10.0)
    assert math.ceil(best) == optimum_bins(w, 10.0)
    assert log[-1][1] == p.eval()


@pytest.mark.parametrize("start", ["identity", "shuffled"])
@pytest.mark.parametrize("seed", range(4))
def test_order_written_back_packs_into_the_bins_found(start, seed):
    r = random.Random(seed)
    w = [float(r.randint(20, 100)) for _ in range(60)]
    e = E.bin_packing(w, 150.0)
    p = problem(e)
    if start == "shuffled":
        state = list(range(60))
        r.shuffle(state)
        p.set_state(state)
    before = p.eval()
    log = ils(p, T.max_iterations(3000), seed).run()
    value = p.eval()
    bins = e.packing(p.state())
    assert p.state() == p.best_state()
    assert log[-1][1] == log[-1][2] == value <= before
    assert math.ceil(value) == len(bins)
    # The bins the search found are what the order packs into: every bin
    # but the last is closed because the next item does not fit.
    for left, right in zip(bins, bins[1:]):
        assert sum(w[x] for x in left) + w[right[0]] > 150.0
    # Never more bins than first-fit decreasing, the start on the identity.
    fills = []
    for x in sorted(w, reverse=True):
        for b, f in enumerate(fills):
            if f + x <= 150.0:
                fills[b] += x
                break
        else:
            fills.append(x)
    assert len(bins) <= len(fills)
    assert len(bins) >= math.ceil(sum(w) / 150.0)


def test_heavy_and_zero_items_keep_their_bins():
    w = [15.0, 0.0, 4.0, 0.0, 12.0, 6.0, 5.0, 5.0]
    e = E.bin_packing(w, 10.0)
    p = problem(e)
    ils(p).run()
    bins = e.packing(p.state())
    assert len(bins) == optimum_bins(w, 10.0)
    assert [15.0] in [[w[x] for x in b] for b in bins]


def test_search_is_reproducible_and_other_searches_run_on_the_kind():
    w, c = instance(30, 4)
    e = E.bin_packing(w, c)
    first, second = problem(e), problem(e)
    ils(first, seed=7).run()
    ils(second, seed=7).run()
    assert first.state() == second.state()
    start = problem(e).eval()
    searches = [
        lambda p: vornik.LocalSearch.steepest_descent(True, p, T.max_iterations(50)),
        lambda p: vornik.LocalSearch.tabu_search(True, p, T.max_iterations(50)),
        lambda p: vornik.LocalSearch.robust_tabu_search(True, p, T.max_iterations(50), seed=1),
        lambda p: vornik.LocalSearch.simulated_annealing(
            10,
            True,
            p,
            T.max_iterations(500),
            vornik.Cooling.geometric_cooling(0.9),
            vornik.IterationsPerTemp.cnst_iter_temp(50),
        ),
        lambda p: vornik.LocalSearch.iterated_local_search(False, p, T.max_iterations(5), seed=1),
    ]
    for make in searches:
        p = problem(e, "or_opt")
        log = make(p).run()
        assert log[-1][1] <= start or make is searches[-1]
        assert math.ceil(p.eval()) == len(e.packing(p.state()))
