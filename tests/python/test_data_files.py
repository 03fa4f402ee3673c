"""TSPLIB and QAPLIB files as users have them: published optima reproduced through
Evaluation.tsp_from_tsplib and Evaluation.qap_from_qaplib, the distance functions against
tsplib95, and the errors a user sees for files that cannot be read."""

import errno
import gzip
import os
import pickle
import random
from pathlib import Path

import pytest

import vornik
from conftest import IS_PYPY, identity_value

E = vornik.Evaluation
REPO = Path(__file__).resolve().parents[2]
TSPLIB = REPO / "tests" / "data" / "tsplib"
QAPLIB = REPO / "tests" / "data" / "qaplib"
BUNDLED = REPO / "data"

try:
    import tsplib95
except ImportError:  # pragma: no cover - setup.sh installs it in both environments
    tsplib95 = None


def published(name):
    values = {}
    for line in (TSPLIB / name).read_text().splitlines():
        key, _, value = line.partition(":")
        values[key.strip()] = int(value)
    return values


TSP_OPTIMA = published("bestSolutions.tsp.txt")


def tsp_path(name):
    bundled = BUNDLED / (name + ".tsp")
    return bundled if bundled.exists() else TSPLIB / (name + ".tsp")


def read_tour(name):
    tokens = (TSPLIB / (name + ".opt.tour")).read_text().split()
    tour = []
    for token in tokens[tokens.index("TOUR_SECTION") + 1 :]:
        if token == "-1":
            return tour
        tour.append(int(token))
    raise AssertionError("a tour ends with -1")


def renumbered(path, order, tmp_path):
    """The file with node k + 1 holding the coordinates of node order[k]: the identity
    tour of the copy is the tour `order` of the original."""
    lines = path.read_text().splitlines()
    start = next(k for k, line in enumerate(lines) if line.strip() == "NODE_COORD_SECTION") + 1
    coords = {}
    end = start
    while end < len(lines) and lines[end].split() and lines[end].split()[0].isdigit():
        fields = lines[end].split()
        coords[int(fields[0])] = fields[1:]
        end += 1
    body = [f"{k + 1} {' '.join(coords[node])}" for k, node in enumerate(order)]
    out = tmp_path / path.name
    out.write_text("\n".join(lines[:start] + body + lines[end:]) + "\n")
    return str(out)


COORD_TOURS = [
    "kroA100",
    "gr96",
    "berlin52",
    "eil51",
    "att48",
    "a280",
    "ulysses16",
    "gr666",
    "pcb442",
]


@pytest.mark.parametrize("name", COORD_TOURS)
def test_optimal_tours_have_their_published_lengths(name, tmp_path):
    path = renumbered(tsp_path(name), read_tour(name), tmp_path)
    assert identity_value(E.tsp_from_tsplib(path)) == TSP_OPTIMA[name]


def read_sln(name):
    tokens = [int(t) for t in (QAPLIB / (name + ".sln")).read_text().split()]
    n, value, perm = tokens[0], tokens[1], [x - 1 for x in tokens[2:]]
    assert len(perm) == n
    return value, perm


def qap_path(name):
    bundled = BUNDLED / (name + ".dat")
    return bundled if bundled.exists() else QAPLIB / (name + ".dat")


def permuted_qap(name, perm, tmp_path):
    """The instance with B's rows and columns taken in the order perm: the identity of
    the copy is the permutation perm of the original."""
    tokens = qap_path(name).read_text().split()
    n = int(tokens[0])
    a = tokens[1 : 1 + n * n]
    b = [tokens[1 + n * n + i * n : 1 + n * n + (i + 1) * n] for i in range(n)]
    rows = [" ".join(b[perm[i]][perm[j]] for j in range(n)) for i in range(n)]
    out = tmp_path / (name + ".dat")
    # QAPLIB's own layout: blank lines between the blocks, A's rows wrapped.
    a_rows = [
        " ".join(a[i * n : i * n + n // 2]) + "\n  " + " ".join(a[i * n + n // 2 : i * n + n])
        for i in range(n)
    ]
    out.write_text(f"  {n}\n\n" + "\n".join(a_rows) + "\n\n" + "\n".join(rows) + "\n")
    return str(out)


QAP_SOLVED = [
    "bur26a",
    "chr12a",
    "els19",
    "esc16a",
    "had12",
    "kra30a",
    "nug20",
    "tai20a",
    "tai50a",
    "tho40",
    "wil100",
]


@pytest.mark.parametrize("name", QAP_SOLVED)
def test_published_permutations_have_their_published_values(name, tmp_path):
    value, perm = read_sln(name)
    if name == "kra30a":  # its solution file lists the inverse permutation
        inverse = [0] * len(perm)
        for k, x in enumerate(perm):
            inverse[x] = k
        perm = inverse
    assert identity_value(E.qap_from_qaplib(permuted_qap(name, perm, tmp_path))) == value


# ---- every published tour and permutation, given as the state --------------------------

OPT_TOURS = sorted(path.name[: -len(".opt.tour")] for path in TSPLIB.glob("*.opt.tour"))
# ste36a's listed permutation gives 9738 under either reading, not its published 9526.
SLN_UNUSABLE = {"ste36a"}
SLNS = sorted(path.stem for path in QAPLIB.glob("*.sln") if path.stem not in SLN_UNUSABLE)


def test_every_tour_and_permutation_file_is_covered():
    assert len(OPT_TOURS) == 14 and set(OPT_TOURS) <= set(TSP_OPTIMA)
    assert len(SLNS) == 17


@pytest.mark.parametrize("name", OPT_TOURS)
def test_every_optimal_tour_has_its_published_length_as_the_state(name):
    problem = vornik.Problem.array_problem(
        vornik.MoveType.swap(1), E.tsp_from_tsplib(str(tsp_path(name)))
    )
    problem.set_state([node - 1 for node in read_tour(name)])
    assert problem.eval() == TSP_OPTIMA[name]


def unpacked_qap_path(name, tmp_path):
    """The .dat file, unpacked first where the test data keeps it compressed."""
    packed = QAPLIB / (name + ".dat.gz")
    if not packed.exists():
        return qap_path(name)
    out = tmp_path / (name + ".dat")
    with gzip.open(packed, "rb") as f:
        out.write_bytes(f.read())
    return out


@pytest.mark.parametrize("name", SLNS)
def test_every_usable_permutation_has_its_published_value_as_the_state(name, tmp_path):
    value, perm = read_sln(name)
    if name == "kra30a":  # its solution file lists the inverse permutation
        perm = sorted(range(len(perm)), key=perm.__getitem__)
    evaluation = E.qap_from_qaplib(str(unpacked_qap_path(name, tmp_path)))
    problem = vornik.Problem.array_problem(vornik.MoveType.swap(1), evaluation)
    problem.set_state(perm)
    assert problem.eval() == value


def test_qaplib_values_are_not_halved():
    # nug20 in file order: the full sum, twice the upper-triangle qap of the same matrices
    full = E.qap_from_qaplib(str(BUNDLED / "nug20.dat"))
    tokens = [float(t) for t in (BUNDLED / "nug20.dat").read_text().split()]
    n = int(tokens[0])
    a = [tokens[1 + i * n : 1 + (i + 1) * n] for i in range(n)]
    b = [tokens[1 + n * n + i * n : 1 + n * n + (i + 1) * n] for i in range(n)]
    assert (
        identity_value(full) == identity_value(E.qap_full(a, b)) == 2 * identity_value(E.qap(a, b))
    )


# ---- tsplib95 as an independent reference for the distance functions -----------------

# Every test file whose distances tsplib95 computes as TSPLIB95 defines them. GEO files
# are left out: tsplib95 converts degrees with the exact pi, TSPLIB95 with 3.141592 (the
# published GEO optima above check that rule).
REFERENCE_FILES = [
    "att48.tsp",
    "bays29.tsp",
    "berlin52.tsp",
    "brazil58.tsp",
    "brg180.tsp",
    "dantzig42.tsp",
    "d1291.tsp",
    "dsj1000.tsp",
    "eil51.tsp",
    "fri26.tsp",
    "gr17.tsp",
    "gr24.tsp",
    "pcb442.tsp",
    "rat783.tsp",
    "si175.tsp",
    "br17.atsp",
    "ft53.atsp",
    "p43.atsp",
    "ry48p.atsp",
]


def reference_length(problem, tour):
    return sum(problem.get_weight(tour[k - 1], tour[k]) for k in range(len(tour)))


@pytest.mark.skipif(tsplib95 is None, reason="tsplib95 is not installed")
@pytest.mark.parametrize("name", REFERENCE_FILES)
def test_file_order_tour_matches_tsplib95(name):
    path = TSPLIB / name
    problem = tsplib95.load(str(path))
    tour = list(problem.get_nodes())
    assert identity_value(E.tsp_from_tsplib(str(path))) == reference_length(problem, tour)


@pytest.mark.skipif(tsplib95 is None, reason="tsplib95 is not installed")
@pytest.mark.parametrize("name", ["att48.tsp", "dsj1000.tsp", "d1291.tsp", "rat783.tsp"])
def test_random_tours_match_tsplib95(name, tmp_path):
    """CEIL_2D (dsj1000, negative coordinates), ATT, and exponent notation (d1291)."""
    path = TSPLIB / name
    problem = tsplib95.load(str(path))
    rnd = random.Random(name)
    for _ in range(3):
        tour = list(problem.get_nodes())
        rnd.shuffle(tour)
        ours = identity_value(E.tsp_from_tsplib(renumbered(path, tour, tmp_path)))
        assert ours == reference_length(problem, tour)


# ---- kept as points ---------------------------------------------------------------


def values_on_random_tours(evaluation, n, seed):
    problem = vornik.Problem.array_problem(vornik.MoveType.swap(1), evaluation)
    rnd = random.Random(seed)
    tour = list(range(n))
    out = []
    for _ in range(15):
        rnd.shuffle(tour)
        problem.set_state(tour)
        out.append(problem.eval())
    return out


@pytest.mark.parametrize(
    "name,n", [("kroA100", 100), ("gr96", 96), ("att48", 48), ("dsj1000", 1000)]
)
def test_points_give_the_tables_values(name, n, tmp_path):
    """EUC_2D, GEO, ATT and CEIL_2D kept as points (points=True, as a file of more
    than 5000 cities is by default) against the same file's table."""
    path = str(tsp_path(name))
    points = E.tsp_from_tsplib(path, points=True)
    table = E.tsp_from_tsplib(path, points=False)
    assert pickle.dumps(E.tsp_from_tsplib(path)) == pickle.dumps(table)
    assert len(pickle.dumps(points)) < len(pickle.dumps(table)) // 5
    assert values_on_random_tours(points, n, name) == values_on_random_tours(table, n, name)
    if name in TSP_OPTIMA and (TSPLIB / (name + ".opt.tour")).exists():
        tour = [node - 1 for node in read_tour(name)]
        problem = vornik.Problem.array_problem(vornik.MoveType.swap(1), points)
        problem.set_state(tour)
        assert problem.eval() == TSP_OPTIMA[name]


def test_large_coordinate_files_are_kept_as_points(tmp_path):
    n = 5001
    path = tmp_path / "big.tsp"
    lines = [
        "NAME: big",
        "TYPE: TSP",
        f"DIMENSION: {n}",
        "EDGE_WEIGHT_TYPE: EUC_2D",
        "NODE_COORD_SECTION",
    ]
    lines += [f"{k} {k % 89} {k // 89}" for k in range(1, n + 1)]
    path.write_text("\n".join(lines) + "\nEOF\n")
    assert pickle.dumps(E.tsp_from_tsplib(str(path))) == pickle.dumps(
        E.tsp_from_tsplib(str(path), points=True)
    )


def test_points_refusals():
    with pytest.raises(ValueError) as info:
        E.tsp_from_tsplib(str(TSPLIB / "bays29.tsp"), points=True)
    assert str(info.value) == f"{TSPLIB / 'bays29.tsp'}: EXPLICIT weights have no points to keep"
    with pytest.raises(TypeError):
        E.tsp_from_tsplib(str(TSPLIB / "att48.tsp"), points="yes")
    with pytest.raises(TypeError):
        E.tsp_from_tsplib(str(TSPLIB / "att48.tsp"), True)


# ---- what goes wrong, and how it is said ---------------------------------------------


@pytest.mark.parametrize("reader", [E.tsp_from_tsplib, E.qap_from_qaplib])
@pytest.mark.parametrize("name", ["nothing.here", ""], ids=["absent", "empty"])
def test_missing_file_is_file_not_found_with_its_name(reader, name, tmp_path):
    # The empty path too, as open("") reports it: errno and filename set.
    path = str(tmp_path / name) if name else ""
    with pytest.raises(FileNotFoundError) as info:
        reader(path)
    assert info.value.errno == errno.ENOENT
    assert info.value.filename == path
    assert info.value.strerror == os.strerror(errno.ENOENT)
    assert str(info.value) == f"[Errno 2] {os.strerror(errno.ENOENT)}: '{path}'"
    with pytest.raises(FileNotFoundError) as python_open:
        open(path)
    assert (info.value.errno, info.value.filename) == (
        python_open.value.errno,
        python_open.value.filename,
    )


@pytest.mark.parametrize("reader", [E.tsp_from_tsplib, E.qap_from_qaplib])
def test_directory_is_is_a_directory_error(reader, tmp_path):
    with pytest.raises(IsADirectoryError) as info:
        reader(str(tmp_path))
    assert info.value.filename == str(tmp_path)


@pytest.mark.skipif(os.name != "posix" or os.geteuid() == 0, reason="root reads any file")
def test_unreadable_file_is_permission_error(tmp_path):
    path = tmp_path / "locked.tsp"
    path.write_text("TYPE: TSP\n")
    path.chmod(0)
    with pytest.raises(PermissionError) as info:
        E.tsp_from_tsplib(str(path))
    assert info.value.filename == str(path)


@pytest.mark.parametrize(
    "reader,text,message",
    [
        (
            E.tsp_from_tsplib,
            "NAME: x\nTYPE: CVRP\n",
            "line 2: TYPE CVRP is not supported (expected TSP or ATSP)",
        ),
        (
            E.tsp_from_tsplib,
            "TYPE: TSP\nDIMENSION: 2\nEDGE_WEIGHT_TYPE: XRAY1\n",
            "line 3: EDGE_WEIGHT_TYPE XRAY1 is not supported (supported: EXPLICIT, EUC_2D, EUC_3D, "
            "CEIL_2D, ATT, GEO, MAN_2D, MAN_3D, MAX_2D, MAX_3D)",
        ),
        (
            E.tsp_from_tsplib,
            "TYPE: TSP\nDIMENSION: 2\nEDGE_WEIGHT_TYPE: EUC_2D\nNODE_COORD_SECTION\n1 0 0\n2 5 five\n",
            "line 6: expected the y coordinate of node 2, found 'five'",
        ),
        (E.tsp_from_tsplib, "", "no TYPE entry (expected TYPE : TSP or TYPE : ATSP)"),
        (
            E.qap_from_qaplib,
            "2\n1 2\n3 4\n5 6\n",
            "line 4: expected row 2, column 1 of the 2 x 2 matrix B (a number), but the file ends",
        ),
        (
            E.qap_from_qaplib,
            "two\n",
            "line 1: expected the size n (a whole number from 1 to 4294967295), found 'two'",
        ),
    ],
)
def test_malformed_content_is_a_value_error_naming_file_and_line(reader, text, message, tmp_path):
    path = tmp_path / "bad.txt"
    path.write_text(text)
    with pytest.raises(ValueError) as info:
        reader(str(path))
    separator = ", " if message.startswith("line") else ": "
    assert str(info.value) == str(path) + separator + message


def test_non_utf8_bytes_are_reported_not_decoded(tmp_path):
    path = tmp_path / "latin1.dat"
    path.write_bytes(b"1\n2\n3\xe9\n")
    with pytest.raises(ValueError) as info:
        E.qap_from_qaplib(str(path))
    assert str(info.value).startswith(
        str(path) + ", line 3: expected row 1, column 1 of the 1 x 1 matrix B"
    )


def test_file_argument_must_be_a_str(tmp_path):
    for reader in (E.tsp_from_tsplib, E.qap_from_qaplib):
        for bad in (b"x.tsp", tmp_path, None, 3):
            with pytest.raises(TypeError) as info:
                reader(bad)
            assert str(info.value).startswith("argument 'file': ")
        with pytest.raises(ValueError):
            reader("a\0b")


def test_a_matrix_larger_than_memory_is_refused_with_its_size(tmp_path):
    n = 200000
    path = tmp_path / "huge.tsp"
    path.write_text(
        f"NAME: huge\nTYPE: TSP\nDIMENSION: {n}\nEDGE_WEIGHT_TYPE: EUC_2D\nNODE_COORD_SECTION\n"
        + "".join(f"{k} {k % 1000} {k // 1000}\n" for k in range(1, n + 1))
    )
    with pytest.raises(ValueError) as info:
        E.tsp_from_tsplib(str(path), points=False)
    assert str(info.value).startswith(f"{path}: 200000 cities need a 320.0 GB distance matrix")
    # By default such a file keeps its points.
    p = vornik.Problem.array_problem(vornik.MoveType.swap(1), E.tsp_from_tsplib(str(path)))
    assert p.eval() > 0


def test_reader_errors_break_nothing(tmp_path):
    p = vornik.Problem.array_problem(
        vornik.MoveType.swap(1), E.tsp_from_tsplib(str(BUNDLED / "gr96.tsp"))
    )
    before = p.eval()
    with pytest.raises(ValueError):
        E.qap_from_qaplib(str(BUNDLED / "gr96.tsp"))
    assert p.eval() == before
