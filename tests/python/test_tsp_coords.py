"""The tour over coordinates: the same values and the same runs as the distance matrix that
`tsp_from_coord2d` builds from the same points, the argument forms it takes and the ones it
refuses."""

import copy
import math
import pathlib
import random

import pytest

import vornik
from conftest import identity_value

E = vornik.Evaluation
L = vornik.LocalSearch
T = vornik.Termination
BUNDLED = pathlib.Path(__file__).resolve().parent.parent.parent / "data"
BERLIN = BUNDLED / "berlin52.coord2d.txt"


def berlin_points():
    lines = BERLIN.read_text().splitlines()
    return [tuple(float(t) for t in line.split()) for line in lines if "#" not in line and line]


def searches(problem):
    """The searches that draw only from the problem's seeded move type."""
    yield "steepest", L.steepest_descent(True, problem, T.max_iterations(8))
    yield "tabu", L.tabu_search(True, problem, T.max_iterations(8), 10)
    yield "vns", L.vns(True, problem, T.max_iterations(6))


@pytest.mark.parametrize("move", ["swap", "reverse", "swap_tsp"])
def test_every_search_runs_as_on_the_matrix(move):
    coords = E.tsp_from_coords(berlin_points())
    table = E.tsp_from_coord2d(str(BERLIN))
    runs = []
    for evaluation in (coords, table):
        problem = vornik.Problem.array_problem(getattr(vornik.MoveType, move)(seed=5), evaluation)
        rows = []
        for name, search in searches(problem):
            # Elapsed time aside, every row is the same: best, current, iteration.
            rows.append((name, [row[1:] for row in search.run()], problem.eval()))
        runs.append(rows)
    assert runs[0] == runs[1]


def test_annealing_accepts_it():
    # Its acceptance draws are not seeded, so the run is checked on its own: the
    # logged current value is the tour's value.
    coords = E.tsp_from_coords(berlin_points())
    problem = vornik.Problem.array_problem(vornik.MoveType.reverse(seed=5), coords)
    search = L.simulated_annealing(
        500,
        True,
        problem,
        T.max_iterations(20000),
        vornik.Cooling.geometric_cooling(0.99),
        vornik.IterationsPerTemp.cnst_iter_temp(50),
    )
    rows = search.run()
    assert rows[-1][2] == pytest.approx(problem.eval(), rel=1e-9)
    assert rows[-1][1] < rows[0][1]


def test_values_are_the_matrix_doubles():
    rnd = random.Random(3)
    points = [(rnd.uniform(-1e3, 1e3), rnd.uniform(-1e3, 1e3)) for _ in range(40)]
    points += points[:5]  # cities at one place: zero-length edges
    table = [[math.sqrt((p[1] - q[1]) ** 2 + (p[0] - q[0]) ** 2) for q in points] for p in points]
    expected = sum(table[k][k + 1] for k in range(len(points) - 1))
    expected += table[-1][0]
    assert identity_value(E.tsp_from_coords(points)) == identity_value(E.tsp(table))
    assert identity_value(E.tsp_from_coords(points)) == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize(
    "xy",
    [
        [(0, 0), (3, 4)],
        ((0.0, 0.0), (3.0, 4.0)),
        [[0, 0], [3, 4]],
        [(0, 0.0), [3, 4.0]],
    ],
)
def test_sequence_forms(xy):
    assert identity_value(E.tsp_from_coords(xy)) == 10.0


def test_numpy_array():
    np = pytest.importorskip("numpy")
    xy = np.array([[0.0, 0.0], [3.0, 4.0], [3.0, 0.0]])
    assert identity_value(E.tsp_from_coords(xy)) == 12.0


def test_sizes_zero_and_one():
    empty = E.tsp_from_coords([])
    problem = vornik.Problem.array_problem(vornik.MoveType.swap(1), empty)
    with pytest.raises(BaseException):  # the internal failure of an empty tour
        problem.eval()
    assert identity_value(E.tsp_from_coords([(2.5, -1)])) == 0.0


@pytest.mark.parametrize(
    "xy,error,text",
    [
        (
            [(0, 0), (1, 2, 3)],
            ValueError,
            "argument 'xy': point 1 has 3 coordinates, expected 2 (x, y)",
        ),
        ([(0,)], ValueError, "argument 'xy': point 0 has 1 coordinates, expected 2 (x, y)"),
        (
            [(0, 0), (float("nan"), 1)],
            ValueError,
            "argument 'xy': point 1 has a coordinate that is not finite",
        ),
        (
            [(0, 0), (1, float("-inf"))],
            ValueError,
            "argument 'xy': point 1 has a coordinate that is not finite",
        ),
        ("xy", TypeError, "argument 'xy'"),
        ([(0, 0), "ab"], TypeError, "argument 'xy'"),
        ([(0, "a")], TypeError, "argument 'xy'"),
        (None, TypeError, "argument 'xy'"),
    ],
)
def test_refused(xy, error, text):
    with pytest.raises(error) as info:
        E.tsp_from_coords(xy)
    assert str(info.value).startswith(text)


def test_keyword_and_arity():
    assert identity_value(E.tsp_from_coords(xy=[(0, 0), (0, 1)])) == 2.0
    with pytest.raises(TypeError):
        E.tsp_from_coords()
    with pytest.raises(TypeError):
        E.tsp_from_coords([(0, 0)], [(1, 1)])


def test_greedy_tour():
    points = berlin_points()
    coords = E.tsp_from_coords(points)
    tour = coords.greedy_tour()
    assert sorted(tour) == list(range(len(points)))
    # The same tour from the matrix of the same points.
    assert E.tsp_from_coord2d(str(BERLIN)).greedy_tour() == tour
    assert E.tsp_from_coords([]).greedy_tour() == []
    assert E.tsp_from_coords([(1, 1), (0, 0)]).greedy_tour() == [0, 1]
    with pytest.raises(ValueError, match="greedy tour needs a tsp evaluation"):
        E.qap([[0, 1], [1, 0]], [[0, 1], [1, 0]]).greedy_tour()
    with pytest.raises(TypeError):
        coords.greedy_tour(3)


TEST_DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


def tsplib_points(name):
    lines = (TEST_DATA / name).read_text().splitlines()
    start = next(k for k, line in enumerate(lines) if line.startswith("NODE_COORD_SECTION"))
    points = []
    for line in lines[start + 1 :]:
        fields = line.split()
        if len(fields) < 3:
            break
        points.append((float(fields[1]), float(fields[2])))
    return points


def tour_file(name):
    return [int(line) for line in (TEST_DATA / name).read_text().splitlines() if "#" not in line]


@pytest.mark.parametrize(
    "points,tour,kind,length",
    [
        ("att48.tsp", "att48.opt.tour.txt", "ATT", 10628),
        ("ulysses16.tsp", "ulysses16.opt.tour.txt", "GEO", 6859),
        ("berlin52", "berlin52.opt.tour.txt", "EUC_2D", 7542),
    ],
)
def test_tsplib_rounding_reproduces_published_optima(points, tour, kind, length):
    xy = berlin_points() if points == "berlin52" else tsplib_points(points)
    order = tour_file(tour)
    # The identity tour of the points listed in tour order is the optimal tour.
    assert identity_value(E.tsp_from_coords([xy[c] for c in order], kind)) == length


@pytest.mark.parametrize(
    "xy,kind,length",
    [
        ([(0, 0), (3, 4.01)], "CEIL_2D", 12.0),
        ([(0, 0), (1.5, 2)], "EUC_2D", 6.0),
        ([(0, 0), (1.25, -1.25)], "MAN_2D", 6.0),
        ([(0, 0), (1.4, -2.6)], "MAX_2D", 6.0),
        ([(0, 0, 0), (1, 2, 2)], "EUC_3D", 6.0),
    ],
)
def test_tsplib_rounding_pairs(xy, kind, length):
    assert identity_value(E.tsp_from_coords(xy, edge_weight_type=kind)) == length


def test_tsplib_rounding_refused():
    with pytest.raises(
        ValueError, match="argument 'edge_weight_type': 'EUC' is not a coordinate type"
    ):
        E.tsp_from_coords([(0, 0)], "EUC")
    with pytest.raises(ValueError, match=r"point 0 has 2 coordinates, expected 3 \(x, y, z\)"):
        E.tsp_from_coords([(0, 0)], "EUC_3D")
    with pytest.raises(TypeError, match="argument 'edge_weight_type'"):
        E.tsp_from_coords([(0, 0)], 2)
    assert identity_value(E.tsp_from_coords([(0, 0), (3, 4)], None)) == 10.0


def test_geo_coordinates_without_a_finite_angle_are_refused():
    # pi * 1e308 overflows: such points could be built but not restored from a pickle
    for huge in (1e308, -6e307):
        with pytest.raises(
            ValueError,
            match=r"^argument 'xy': point 1 has a coordinate too large for GEO \(its angle is not",
        ):
            E.tsp_from_coords([(0, 0), (1, huge)], "GEO")
    for kind in (None, "EUC_2D", "MAX_2D"):
        e = E.tsp_from_coords([(0, 0), (1, 1e308)], kind)
        copy.deepcopy(e)
    e = E.tsp_from_coords([(0, 0), (5e307, 1)], "GEO")
    assert identity_value(copy.deepcopy(e)) == identity_value(e)


# ---- the points read back ---------------------------------------------------------


@pytest.mark.parametrize(
    "build,expected",
    [
        (lambda: E.tsp_from_coords(berlin_points()), berlin_points()),
        (lambda: E.tsp_from_coords([(1, 2.5, -3)], "MAX_3D"), [(1.0, 2.5, -3.0)]),
        (lambda: E.tsp_from_coords([(1, 2), (3, 4)], "EUC_2D"), [(1.0, 2.0), (3.0, 4.0)]),
        (lambda: E.tsp_from_coords([]), []),
        # a TSPLIB file kept as points: the file's coordinates, node k at k - 1
        (
            lambda: E.tsp_from_tsplib(str(BUNDLED / "kroA100.tsp"), points=True),
            [(1380.0, 939.0), (2848.0, 96.0), (3510.0, 1671.0)],
        ),
    ],
)
def test_points_are_read_back_as_given(build, expected):
    points = build().points()
    assert points[: len(expected)] == expected
    assert all(type(p) is tuple and all(type(c) is float for c in p) for p in points)


def test_geo_points_come_back_in_radians_as_the_distance_reads_them():
    ((lat, lon),) = E.tsp_from_coords([(38.24, 20.42)], "GEO").points()
    # TSPLIB's DDD.MM: 38 degrees 24 minutes, with TSPLIB's PI
    assert lat == pytest.approx(3.141592 * (38 + 5 * 0.24 / 3) / 180, abs=1e-12)
    assert lon == pytest.approx(3.141592 * (20 + 5 * 0.42 / 3) / 180, abs=1e-12)


@pytest.mark.parametrize(
    "build",
    [
        lambda: E.tsp([[0, 1], [1, 0]]),
        lambda: E.tsp_from_coord2d(str(BERLIN)),  # a table built from points
        lambda: E.tsp_from_tsplib(str(BUNDLED / "kroA100.tsp")),
        lambda: E.qap([[0, 1], [1, 0]], [[0, 2], [2, 0]]),
        lambda: E.empty_bins([1.0], 2.0),
    ],
)
def test_tables_have_no_points(build):
    assert build().points() is None


def test_points_lead_to_the_same_tour_values():
    """A plot of the tour reads the points: the tour's length over them is the value."""
    ev = E.tsp_from_coords(berlin_points())
    problem = vornik.Problem.array_problem(vornik.MoveType.reverse(1), ev)
    tour = ev.greedy_tour()
    problem.set_state(tour)
    pts = ev.points()
    legs = [pts[tour[k - 1]] for k in range(len(tour))], [pts[c] for c in tour]
    length = sum(math.dist(a, b) for a, b in zip(*legs))
    assert length == pytest.approx(problem.eval(), rel=1e-12)
