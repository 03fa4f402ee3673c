"""Pickling and copying: every class round-trips through pickle (protocols 2 and up),
copy.copy and copy.deepcopy; restored problems and searches replay the original's runs
bit for bit; broken objects refuse; tampered data gives an ordinary exception."""

import copy
import math
import os
import pickle
import random
import struct
import zlib
from pathlib import Path

import pytest

import vornik
from conftest import InternalFailure, same_rows, sym_matrix, values

L, P, T, M, E = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.MoveType,
    vornik.Evaluation,
)
DATA = Path(__file__).resolve().parents[2] / "data"
PROTOCOLS = list(range(2, pickle.HIGHEST_PROTOCOL + 1))
WAYS = [f"pickle{p}" for p in PROTOCOLS] + ["copy", "deepcopy"]


def through(obj, way):
    if way == "copy":
        return copy.copy(obj)
    if way == "deepcopy":
        return copy.deepcopy(obj)
    return pickle.loads(pickle.dumps(obj, int(way[len("pickle") :])))


def saved(obj):
    """The saved form; equal saved forms are what equal values mean (== compares
    identity, as for every class of the module)."""
    return obj.__reduce__()[1][0]


def values_of_every_class():
    nan = float("nan")
    asym = [[0, 1, 2], [9, 0, 3], [2, 3, 0]]
    return {
        "always_true": T.always_true(),
        "max_iterations": T.max_iterations(2**32 - 1),
        "max_sec": T.max_sec(2**64 - 1),
        "time_limit": T.time_limit(0.25),
        "time_limit_inf": T.time_limit(float("inf")),
        "min_temp": T.min_temp(-(2**31)),
        "must_improve": T.must_improve(),
        "no_improve": T.no_improve(3),
        "nested": T.multi_crit_or(
            [T.multi_crit_and([T.max_iterations(4), T.min_temp(2)]), T.no_improve(0)]
        ),
        "empty_or": T.multi_crit_or([]),
        "cooling": vornik.Cooling.geometric_cooling(0.95),
        "cooling_nan": vornik.Cooling.geometric_cooling(nan),
        "cooling_minus_zero": vornik.Cooling.geometric_cooling(-0.0),
        "iterations": vornik.IterationsPerTemp.cnst_iter_temp(2**32 - 1),
        "swap": M.swap(0),
        "reverse_entropy": M.reverse(),
        "swap_tsp": M.swap_tsp(2**64 - 1),
        "multi": M.multi_neighbor([M.swap(1), M.reverse()], [0.25, nan, -1.0]),
        "or_opt": M.or_opt(5),
        "multi_or_opt": M.multi_neighbor([M.or_opt(2), M.swap(3)]),
        "multi_empty": M.multi_neighbor([]),
        "empty_bins": E.empty_bins([1.0, 2.5, nan], 4.0),
        "empty_space": E.empty_space([], -1.0),
        "empty_space_exp": E.empty_space_exp([0.5, 1e300], 1e-300),
        "tsp": E.tsp(sym_matrix(6)),
        "tsp_ragged": E.tsp([[0, 1, 2, 5], [1, 0, 3], [2, 3, 0]]),
        "tsp_file": E.tsp_from_coord2d(str(DATA / "berlin52.coord2d.txt")),
        "qap": E.qap(sym_matrix(5, 1), sym_matrix(5, 2)),
        "qap_asymmetric": E.qap(asym, [[0, 1, 4], [2, 0, 2], [4, 2, 0]]),
        "qap_full": E.qap_full(sym_matrix(5, 3), sym_matrix(5, 4)),
        "qap_full_asymmetric": E.qap_full(asym, [[1, 2, 3], [4, 5, 6], [7, 8, 9]]),
        "tsp_coords": E.tsp_from_coords(points(12, 2)),
        "tsp_coords_euc_2d": E.tsp_from_coords(points(9, 2), "EUC_2D"),
        # GEO points are kept in radians; converting them again would change every distance
        "tsp_coords_geo": E.tsp_from_coords(
            [[38.24, 20.42], [39.57, 26.15], [40.56, 25.32], [36.26, 23.12]], "GEO"
        ),
        "tsp_coords_3d": E.tsp_from_coords(points(8, 3), "MAX_3D"),
        "tsp_coords_empty": E.tsp_from_coords([]),
    }


def points(n, dim):
    rnd = random.Random(n * 10 + dim)
    return [[rnd.uniform(-300, 300) for _ in range(dim)] for _ in range(n)]


@pytest.mark.parametrize("way", WAYS)
def test_values_come_back_equal(way):
    for name, obj in values_of_every_class().items():
        back = through(obj, way)
        assert type(back) is type(obj) and back is not obj, name
        assert saved(back) == saved(obj), name


def replay(problem, minimize=True):
    s = L.simulated_annealing(
        0,
        minimize,
        problem,
        T.max_iterations(200),
        vornik.Cooling.geometric_cooling(0.9),
        vornik.IterationsPerTemp.cnst_iter_temp(10),
    )
    return values(s.run())


@pytest.mark.parametrize("way", ["pickle2", "deepcopy"])
def test_values_behave_alike(way):
    """Restored move types draw the same moves (entropy-seeded ones too, since the
    generator state travels); restored evaluations give the same values."""
    objects = values_of_every_class()
    moves = [objects[k] for k in ("swap", "reverse_entropy", "swap_tsp", "or_opt")]
    names = ["tsp", "tsp_file", "qap", "qap_asymmetric", "qap_full", "qap_full_asymmetric"]
    for name in names + ["tsp_coords", "tsp_coords_euc_2d", "tsp_coords_geo", "tsp_coords_3d"]:
        ev = objects[name]
        for m in moves:
            a = P.array_problem(m, ev)
            b = P.array_problem(through(m, way), through(ev, way))
            assert a.eval() == b.eval()
            assert same_rows(replay(a), replay(b))


def problem_for(kind, seed=3):
    ev = E.tsp_from_coord2d(str(DATA / "berlin52.coord2d.txt"))
    if kind == "vns":
        return P.array_problem(
            M.multi_neighbor([M.swap(seed), M.reverse(seed), M.swap_tsp(seed)]), ev
        )
    return P.array_problem(M.reverse(seed), ev)


SEARCHES = {
    "steepest_descent": lambda p: L.steepest_descent(True, p, T.max_iterations(15)),
    "tabu_search": lambda p: L.tabu_search(
        False, p, T.multi_crit_and([T.max_iterations(12), T.no_improve(4)]), 5
    ),
    "vns": lambda p: L.vns(True, p, T.multi_crit_or([T.max_iterations(30), T.must_improve()])),
    "robust_tabu_search": lambda p: L.robust_tabu_search(
        True, p, T.max_iterations(60), seed=4, tenure_max=30
    ),
    "robust_tabu_entropy": lambda p: L.robust_tabu_search(
        False, p, T.max_iterations(0), aspiration=False, diversification=2**64 - 1
    ),
    "iterated_local_search": lambda p: L.iterated_local_search(
        True, p, T.max_iterations(25), seed=6, neighbors=5
    ),
    "iterated_local_search_entropy": lambda p: L.iterated_local_search(
        False, p, T.max_iterations(4)
    ),
    "iterated_greedy": lambda p: L.iterated_greedy(
        True, p, T.max_iterations(8), seed=6, destruction=3, temperature=2.5
    ),
    "iterated_greedy_entropy": lambda p: L.iterated_greedy(
        False, p, T.max_iterations(3), local_search=False
    ),
    "annealing": lambda p: L.simulated_annealing(
        5000,
        True,
        p,
        T.multi_crit_and([T.max_iterations(3000), T.min_temp(40)]),
        vornik.Cooling.geometric_cooling(0.9),
        vornik.IterationsPerTemp.cnst_iter_temp(200),
    ),
}


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("kind", sorted(SEARCHES))
def test_restored_searches_replay_their_runs(kind, way):
    """After a first run (state, best, generator, carried neighbourhood index and
    temperature all moved on), the restored search with its own copy of the problem
    replays the original's next runs bit for bit, and leaves the original alone."""
    p = problem_for("vns" if kind == "vns" else "other")
    s = SEARCHES[kind](p)
    s.run()
    back = through(s, way)
    before = p.eval()
    copies = [values(back.run()) for _ in range(3)]
    assert p.eval() == before
    for log in copies:
        assert same_rows(log, values(s.run()))
    assert saved(back) == saved(s)


@pytest.mark.parametrize("way", WAYS)
def test_restored_problems_are_independent_with_the_same_state_and_generator(way):
    p = problem_for("other")
    SEARCHES["annealing"](p).run()
    hot = L.simulated_annealing(
        10**6,
        True,
        p,
        T.max_iterations(40),
        vornik.Cooling.geometric_cooling(1.0),
        vornik.IterationsPerTemp.cnst_iter_temp(40),
    )
    hot.run()  # a random walk from the best state: the two now differ
    q = through(p, way)
    assert q.eval() == p.eval() and saved(q) == saved(p)
    assert q.state() == p.state() and q.best_state() == p.best_state() != p.state()
    for x in (p, q):  # the same moves and draws from the same state
        x.set_move_type(M.reverse(7))
    logs = [replay(x) for x in (p, q)]
    assert same_rows(logs[0], logs[1])
    q.reset()
    assert q.eval() != p.eval()


def test_pickles_of_a_search_and_its_problem_are_separate_copies():
    """Sharing is not carried: a pickled search holds its own copy of the problem."""
    p = problem_for("other")
    s = SEARCHES["steepest_descent"](p)
    s2, p2 = pickle.loads(pickle.dumps([s, p]))
    s2.run()
    assert p2.eval() == p.eval()


def test_broken_objects_refuse_to_pickle():
    p = P.array_problem(M.swap(1), E.tsp([[0.0]]))
    s = L.simulated_annealing(
        5,
        True,
        p,
        T.max_iterations(3),
        vornik.Cooling.geometric_cooling(0.5),
        vornik.IterationsPerTemp.cnst_iter_temp(2),
    )
    with pytest.raises(InternalFailure):
        s.run()  # nothing to draw in one position: both handles break
    for obj in (p, s):
        for way in WAYS:
            with pytest.raises(ValueError, match="broke"):
                through(obj, way)
    healthy = L.steepest_descent(True, p, T.always_true())
    with pytest.raises(ValueError, match="Problem an earlier internal failure broke"):
        pickle.dumps(healthy)
    assert (
        len(
            L.steepest_descent(
                True, P.array_problem(M.swap(1), E.tsp(sym_matrix(4))), T.always_true()
            ).run()
        )
        >= 2
    )


def resealed(data):
    """Saved data altered on purpose, its checksum (zlib's CRC-32 of everything before
    it) made to match again, so that the checks behind the checksum see the change."""
    return data[:-4] + struct.pack("<I", zlib.crc32(data[:-4]))


def sealed(unsealed):
    """Version 1 data (no checksum) as version 2: the same frame and object, sealed."""
    data = unsealed[:2] + b"\x02" + unsealed[3:]
    return data + struct.pack("<I", zlib.crc32(data))


def every_saved_form():
    p = problem_for("vns")
    s = SEARCHES["vns"](p)
    s.run()
    return [saved(o) for o in values_of_every_class().values()] + [saved(p), saved(s)]


def test_truncated_and_extended_data_is_refused():
    for data in every_saved_form():
        restore = vornik._restore
        cuts = (
            range(len(data))
            if len(data) < 400
            else sorted({*range(64), *random.Random(1).sample(range(len(data)), 300)})
        )
        for cut in cuts:
            with pytest.raises(ValueError, match="^cannot restore"):
                restore(data[:cut])
        with pytest.raises(ValueError, match="the checksum does not match"):
            restore(data + b"\0")
        with pytest.raises(ValueError, match="unread bytes"):
            restore(resealed(data + b"\0"))


def test_altered_bytes_resealed_give_value_errors_or_sound_objects():
    rnd = random.Random(5)
    for data in every_saved_form():
        for _ in range(300):
            altered = bytearray(data)
            for _ in range(rnd.choice([1, 1, 3])):
                altered[rnd.randrange(len(altered))] = rnd.choice(
                    [0, 1, 0x7F, 0x80, 0xFF, rnd.randrange(256)]
                )
            try:
                obj = vornik._restore(resealed(bytes(altered)))
            except ValueError:
                continue
            saved(obj)  # what restores also saves again
            if isinstance(obj, P):
                try:
                    obj.eval()
                except InternalFailure:
                    pass  # a ragged table may fail its checked reads, as at creation


def points_data(rule, coordinates):
    """Saved points by hand: the rule's code, then the stored coordinates."""
    doubles = lambda xs: struct.pack(f"<I{len(xs)}d", len(xs), *xs)
    return (
        b"vk\x01\x06\x06"
        + doubles([rule])
        + struct.pack("<I", 1)
        + doubles(coordinates)
        + struct.pack("<I", 0)
    )


@pytest.mark.parametrize("seal", [False, True], ids=["version-1", "version-2"])
@pytest.mark.parametrize(
    "data,message",
    [
        (b"", "does not start with vornik's mark"),
        (b"\x80\x04junk", "does not start with vornik's mark"),
        (b"vk\x03\x01", r"format version 3 is not a version \(1 to 2\) this build reads"),
        (b"vk\x01\x09", "object kind 9 is unknown"),
        (b"vk\x01\x05\0\0\0\0\0\0\xf0", "the data ends inside the cooling factor"),
        (b"vk\x01\x07\x09", "move kind 9 is unknown"),
        (b"vk\x01\x07\x01\0\0\0\0\x02" + b"\1" * 16, "not a flag"),
        (b"vk\x01\x07\x01\0\0\0\0\x01" + b"\0" * 16, "all zeros"),
        (b"vk\x01\x03\x04\xff\xff\xff\x7f", "exceeds what the data holds"),
        (b"vk\x01\x06\x03\0\0\0\0\0\0\0\0\0\0\0\0", "has 1 tables, not 0"),
        (points_data(10.0, [0, 0]), "the distance rule 10 is unknown"),
        (points_data(-1.0, [0, 0]), "the distance rule -1 is unknown"),
        (points_data(float("nan"), [0, 0]), "the distance rule nan is unknown"),
        (points_data(7.0, [0, 0, 0, 1]), "the points end inside a point"),
        (points_data(1.0, [0, float("inf")]), "a point has a coordinate that is not finite"),
    ],
)
def test_refusals_say_what_is_wrong(data, message, seal):
    if seal and data.startswith(b"vk\x01"):
        data = sealed(data)
    with pytest.raises(ValueError, match=message):
        vornik._restore(data)


def small_saved_forms():
    """The saved form of every kind of value, and of a problem and each search on one."""
    forms = [saved(o) for o in values_of_every_class().values()]
    for kind, make in sorted(SEARCHES.items()):
        move = M.multi_neighbor([M.swap(1), M.reverse(2)]) if kind == "vns" else M.swap(1)
        problem = P.array_problem(move, E.qap(sym_matrix(5, 1), sym_matrix(5, 2)))
        search = make(problem)
        search.run()
        forms += [saved(problem), saved(search)]
    return forms


def test_every_altered_byte_is_refused():
    """A checksum seals the saved form: any one byte changed, in the frame or in a
    value, is refused (hundreds of value bytes used to give a different object)."""
    rnd = random.Random(3)
    for data in small_saved_forms():
        vornik._restore(data)
        for at in range(len(data)):
            flips = [0xFF, 1 << rnd.randrange(8)]
            for flip in flips:
                altered = bytearray(data)
                altered[at] ^= flip
                with pytest.raises(ValueError, match="^cannot restore"):
                    vornik._restore(bytes(altered))


def test_version_1_data_still_restores():
    """Saved before the checksum: the same frame and object, version 1, no checksum."""
    for data in small_saved_forms():
        old = data[:2] + b"\x01" + data[3:-4]
        assert saved(vornik._restore(old)) == data
        # Relabelled version 1, sealed data has four bytes too many.
        with pytest.raises(ValueError, match="unread bytes"):
            vornik._restore(data[:2] + b"\x01" + data[3:])


def ils_data(neighbors=5, kick_span=100, kick_moves=3):
    """A saved iterated local search with its own fields (before the generator's four
    words and flag, and the checksum) set, resealed."""
    problem = P.array_problem(M.swap(1), E.qap(sym_matrix(5, 1), sym_matrix(5, 2)))
    data = saved(L.iterated_local_search(True, problem, T.max_sec(1), seed=1))
    at = len(data) - 4 - 17 - 12
    return resealed(
        data[:at] + struct.pack("<3I", neighbors, kick_span, kick_moves) + data[at + 12 :]
    )


@pytest.mark.parametrize(
    "fields, message",
    [
        ({"kick_moves": 2**32 - 1}, "kick_moves must be from 1 to 65536, got 4294967295"),
        ({"kick_moves": 2**28}, "kick_moves must be from 1 to 65536, got 268435456"),
        ({"kick_moves": 0}, "kick_moves must be from 1 to 65536, got 0"),
        ({"kick_span": 0}, "kick_span must be at least 1, got 0"),
        ({"neighbors": 0}, "neighbors must be at least 1, got 0"),
    ],
)
def test_restored_settings_are_checked_like_the_constructors(fields, message):
    """A kick of 2**32 - 1 or 2**28 random moves was restored and ran deaf to max_sec(1)
    and Ctrl-C; each setting now passes the constructor's own checks."""
    assert saved(vornik._restore(ils_data())) == ils_data()
    with pytest.raises(ValueError, match=message):
        vornik._restore(ils_data(**fields))


def test_restore_takes_bytes_only():
    for bad in ("vk", bytearray(b"vk"), memoryview(b"vk"), None, 3):
        with pytest.raises(TypeError):
            vornik._restore(bad)
    with pytest.raises(TypeError):
        vornik._restore()


def test_tampered_pickles_raise_ordinary_exceptions():
    """Cut anywhere, or altered inside the saved bytes (an altered opcode or global
    name is the pickle machinery's own business, and may make it import modules)."""
    rnd = random.Random(9)
    for obj in values_of_every_class().values():
        blob = pickle.dumps(obj, rnd.choice(PROTOCOLS))
        start = blob.find(saved(obj))  # protocol 2 stores bytes as text: cuts only
        for _ in range(60):
            altered = bytearray(blob)
            if rnd.random() < 0.5 or start < 0:
                del altered[rnd.randrange(len(altered)) :]
            else:
                altered[rnd.randrange(start, start + len(saved(obj)))] = rnd.randrange(256)
            try:
                pickle.loads(bytes(altered))
            except Exception:  # anything ordinary: the pickle machinery's or ours
                pass


def test_module_surface_is_unchanged():
    assert vornik.__all__[:8] == [
        "LocalSearch",
        "Problem",
        "Termination",
        "IterationsPerTemp",
        "Cooling",
        "Evaluation",
        "MoveType",
        "benchmark",
    ]
    assert "_restore" not in vornik.__all__
    assert vornik._restore.__module__ == "vornik"
    a = T.always_true()
    assert a != copy.copy(a) and a == a  # equality stays identity


def test_large_instances_travel_quickly_and_exactly():
    ev = E.tsp_from_coord2d(str(DATA / "pr1002.coord2d.txt"))
    p = P.array_problem(M.reverse(1), ev)
    data = pickle.dumps(p, pickle.HIGHEST_PROTOCOL)
    assert len(data) < 1002 * 1002 * 8 + 100000  # tables as raw doubles
    q = pickle.loads(data)
    assert q.eval() == p.eval() and not math.isnan(q.eval())


def test_tours_over_points_travel_as_points():
    """A tour over points saves its points, not a table: pr1002 in O(n) bytes, and
    the copy's tours and seeded runs are the original's."""
    lines = (DATA / "pr1002.coord2d.txt").read_text().splitlines()
    xy = [
        [float(c) for c in line.split()]
        for line in lines
        if line.strip() and not line.startswith("#")
    ]
    ev = E.tsp_from_coords(xy, "EUC_2D")
    data = pickle.dumps(ev, pickle.HIGHEST_PROTOCOL)
    assert len(data) < 1002 * 2 * 8 + 1000
    back = pickle.loads(data)
    p, q = (P.array_problem(M.reverse(11), e) for e in (ev, back))
    assert p.eval() == q.eval()
    assert same_rows(replay(p), replay(q))


def test_time_limits_travel_with_their_fraction():
    for seconds in (0.25, 0.0, float("inf"), 1e-9):
        back = pickle.loads(pickle.dumps(T.time_limit(seconds)))
        assert saved(back) == saved(T.time_limit(seconds))
    assert saved(T.time_limit(0.25)) != saved(T.time_limit(0.5))
    assert saved(T.time_limit(1.0)) != saved(T.max_sec(1))


def test_tampered_time_limit_is_refused():
    data = bytearray(saved(T.time_limit(0.25)))
    at = bytes(data).rindex(struct.pack("<d", 0.25))
    data[at : at + 8] = struct.pack("<d", -1.0)
    with pytest.raises(ValueError, match="checksum"):
        vornik._restore(bytes(data))
    # Sealed again, as if saved so: the value itself is refused.
    with pytest.raises(ValueError, match="time limit"):
        vornik._restore(resealed(bytes(data)))


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs Linux's /proc")
@pytest.mark.parametrize("way", ["copy", "deepcopy"])
def test_copies_share_the_tables_and_pickles_carry_them(way):
    n = 1500  # an 18 MB table
    rows = [[float(abs(p - q)) for q in range(n)] for p in range(n)]
    ev = E.tsp(rows)
    del rows
    p = P.array_problem(M.swap(1), ev)
    p.set_state([0, 2, 1] + list(range(3, n)))  # 2 longer than the identity
    before = resident_bytes()
    copies = [through(x, way) for x in [ev, p] * 4]
    assert resident_bytes() - before < 8 * 2**20  # eight duplicates would take 144 MB
    for q in copies[1::2]:
        assert q is not p and q.state() == p.state() and q.eval() == p.eval()
        q.reset()
        assert q.eval() != p.eval()  # independent problems
    assert all(saved(c) == saved(ev) for c in copies[0::2])
    assert len(pickle.dumps(copies[1], pickle.HIGHEST_PROTOCOL)) > n * n * 8  # carried whole
