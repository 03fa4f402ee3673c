"""Solution files: TSPLIB tours and QAPLIB solutions read with their published values,
written and read back, checked against tsplib95's reading of the same files, and the
errors a user sees for files that are not what they claim.

The published files come from tests/data and, where the shared benchmark data lies
beside the clone (../shared/data), from there too; those cases skip without it."""

import errno
import gzip
import os
import pickle
import re
from pathlib import Path

import pytest

import vornik

E = vornik.Evaluation
REPO = Path(__file__).resolve().parents[2]
TESTS = REPO / "tests" / "data"
SHARED = REPO.parent / "shared" / "data"
NO_SHARED = pytest.mark.skip(reason="no shared benchmark data beside the clone")

try:
    import tsplib95
except ImportError:  # pragma: no cover - setup.sh installs it in both environments
    tsplib95 = None


def value_of(evaluation, state):
    problem = vornik.Problem.array_problem(vornik.MoveType.swap(1), evaluation)
    problem.set_state(state)
    return problem.eval()


def cases(pattern_by_folder):
    """(folder, name) for every file matching each folder's pattern; the shared
    folder's cases are one skipped placeholder when it is absent."""
    out = []
    for folder, suffix in pattern_by_folder:
        if not folder.is_dir():
            out.append(pytest.param(folder, None, marks=NO_SHARED, id=f"{folder.name}-absent"))
            continue
        for path in sorted(folder.glob("*" + suffix)):
            name = path.name[: -len(suffix)]
            out.append(pytest.param(folder, name, id=f"{folder.parent.name}/{folder.name}/{name}"))
    return out


def published(folder, listing):
    values = {}
    for line in (folder / listing).read_text().splitlines():
        key, _, value = line.partition(":")
        values[key.strip()] = int(value)
    return values


# ---- TSPLIB tours ------------------------------------------------------------------

TOUR_FILES = cases([(TESTS / "tsplib", ".opt.tour"), (SHARED / "tsplib", ".opt.tour")])


def instance_of(folder, name):
    """The instance a tour belongs to: beside it, else in the bundled data."""
    for candidate in (folder / (name + ".tsp"), REPO / "data" / (name + ".tsp")):
        if candidate.exists():
            return str(candidate)
    pytest.fail(f"no instance for {name}.opt.tour")


@pytest.mark.parametrize("folder,name", TOUR_FILES)
def test_every_tsplib_tour_reads_with_its_published_length_and_round_trips(folder, name, tmp_path):
    path = folder / (name + ".opt.tour")
    tour = vornik.read_tsplib_tour(str(path))
    assert sorted(tour) == list(range(len(tour)))
    optimum = published(folder, "bestSolutions.tsp.txt")[name]
    assert value_of(E.tsp_from_tsplib(instance_of(folder, name)), tour) == optimum
    if tsplib95 is not None:  # an independent reading of the same file
        assert tour == [node - 1 for node in tsplib95.load(str(path)).tours[0]]
    out = tmp_path / "written.tour"
    vornik.write_tsplib_tour(str(out), tour)
    assert vornik.read_tsplib_tour(str(out)) == tour
    if tsplib95 is not None:
        written = tsplib95.load(str(out))
        assert written.name == "written.tour" and written.dimension == len(tour)
        assert written.tours[0] == [city + 1 for city in tour]


PLAIN_TOURS = cases([(SHARED, ".opt.tour.txt")])


def plain_numbers(path):
    """The numbers of a file in this library's plain formats ('#' lines are comments)."""
    lines = path.read_text().splitlines()
    return [float(t) for line in lines if "#" not in line for t in line.split()]


def plain_tour_evaluation(name):
    matrix = SHARED / (name + ".matrix.txt")
    if matrix.exists():  # explicit and GEO instances: TSPLIB's own distances
        return E.tsp_from_dist_matrix(str(matrix))
    xy = plain_numbers(SHARED / (name + ".coord2d.txt"))
    return E.tsp_from_coords(list(zip(xy[0::2], xy[1::2])), "EUC_2D")


@pytest.mark.parametrize("folder,name", PLAIN_TOURS)
def test_every_shared_optimal_tour_round_trips_with_its_published_length(folder, name, tmp_path):
    path = folder / (name + ".opt.tour.txt")
    tour = [int(x) for x in plain_numbers(path)]
    optimum = int(re.search(r"TSPLIB optimum (\d+)", path.read_text()).group(1))
    out = tmp_path / (name + ".tour")
    vornik.write_tsplib_tour(str(out), tour, name=name)
    assert out.read_text().startswith(f"NAME : {name}\nTYPE : TOUR\nDIMENSION : {len(tour)}\n")
    back = vornik.read_tsplib_tour(str(out))
    assert back == tour
    assert value_of(plain_tour_evaluation(name), back) == optimum
    original = folder / "tsplib" / (name + ".opt.tour")
    if original.exists():  # the TSPLIB file itself gives the same tour
        assert vornik.read_tsplib_tour(str(original)) == tour


@pytest.mark.parametrize(
    "text,tour",
    [
        # -1 then EOF, ids spread over lines as in pr1002's file
        (
            "NAME : t\nTYPE : TOUR\nDIMENSION : 4\nTOUR_SECTION\n 1  3\n 4 2\n-1\nEOF\n",
            [0, 2, 3, 1],
        ),
        # ended by the end of the text, no DIMENSION, comments and spacing of any kind
        ("COMMENT : made by hand (3)\nTYPE:TOUR\nTOUR_SECTION\n2\n1\n3\n", [1, 0, 2]),
        # EOF instead of -1, ids on the TOUR_SECTION line
        ("DIMENSION : 3\nTOUR_SECTION 3 2 1\nEOF\n", [2, 1, 0]),
        ("TOUR_SECTION\n1\n-1\n\n", [0]),
    ],
)
def test_tour_section_endings_and_layouts(text, tour, tmp_path):
    path = tmp_path / "t.tour"
    path.write_text(text)
    assert vornik.read_tsplib_tour(str(path)) == tour


@pytest.mark.parametrize(
    "text,message",
    [
        (
            "TYPE : TOUR\nDIMENSION : 3\nTOUR_SECTION\n1\n2\n-1\n",
            "line 6: TOUR_SECTION lists 2 nodes, DIMENSION is 3",
        ),
        (
            "DIMENSION : 2\nTOUR_SECTION\n1\n2\n1\n-1\n",
            "line 5: more than DIMENSION 2 nodes in TOUR_SECTION",
        ),
        ("TOUR_SECTION\n1\n2\n2\n-1\n", "line 4: node 2 appears again (first on line 3)"),
        (
            "TOUR_SECTION\n1\n4\n-1\n",
            "line 3: node 4 in a tour of 2 nodes (nodes are numbered from 1)",
        ),
        (
            "DIMENSION : 3\nTOUR_SECTION\n1\n0\n",
            "line 4: expected a node number from 1 to 3, or -1 to end the tour, found '0'",
        ),
        (
            "TOUR_SECTION\n1\n2.5\n",
            "line 3: expected a node number (1 or more), or -1 to end the tour, found '2.5'",
        ),
        ("TYPE : TSP\nTOUR_SECTION\n1\n", "line 1: TYPE TSP is not a tour (expected TYPE : TOUR)"),
        (
            "NAME : t\nDIMENSION : 2\nDIMENSION : 3\n",
            "line 3: DIMENSION 3 contradicts the earlier DIMENSION 2",
        ),
        (
            "EDGE_WEIGHT_TYPE : EUC_2D\n",
            "line 1: unknown header entry 'EDGE_WEIGHT_TYPE' (a tour file has NAME, TYPE, COMMENT, DIMENSION and TOUR_SECTION)",
        ),
        (
            "TOUR_SECTION\n1\n2\n-1\n2\n1\n-1\n",
            "line 5: unexpected '2' after the -1 that ends the tour",
        ),
        ("TOUR_SECTION\n-1\n", "line 2: TOUR_SECTION lists no node"),
        ("NAME : t\nTYPE : TOUR\n", "no TOUR_SECTION with the tour"),
        ("1\n2\n", "line 1: expected a header entry 'KEYWORD : value' or TOUR_SECTION, found '1'"),
    ],
)
def test_malformed_tours_are_value_errors_naming_file_and_line(text, message, tmp_path):
    path = tmp_path / "bad.tour"
    path.write_text(text)
    with pytest.raises(ValueError) as info:
        vornik.read_tsplib_tour(str(path))
    separator = ", " if message.startswith("line") else ": "
    assert str(info.value) == str(path) + separator + message


# ---- QAPLIB solutions -------------------------------------------------------------

SLN_FILES = cases([(TESTS / "qaplib", ".sln"), (SHARED / "qaplib", ".sln")])
# Quirks of the published files: kra30a's lists the inverse permutation; ste36a's
# gives 9738 at best (inverted), not its stated 9526.
INVERSE = {"kra30a"}
UNUSABLE = {"ste36a"}


def qaplib_evaluation(folder, name, tmp_path):
    path = folder / (name + ".dat")
    if not path.exists():  # kept compressed in the test data
        path = tmp_path / (name + ".dat")
        with gzip.open(folder / (name + ".dat.gz"), "rb") as f:
            path.write_bytes(f.read())
    return E.qap_from_qaplib(str(path))


def sln_tokens(path):
    return [int(t) for t in path.read_text().split()]


@pytest.mark.parametrize("folder,name", SLN_FILES)
def test_every_qaplib_solution_reads_with_its_published_value_and_round_trips(
    folder, name, tmp_path
):
    path = str(folder / (name + ".sln"))
    n, stated, *listed = sln_tokens(folder / (name + ".sln"))
    plain = vornik.read_qaplib_solution(path)
    assert plain == ([x - 1 for x in listed], float(stated))
    assert (plain.zero_based, plain.inverse) == (False, None)
    if not (folder / (name + ".dat")).exists() and not (folder / (name + ".dat.gz")).exists():
        assert name == "nug20"  # its instance is the bundled one
        folder = REPO / "data"
    evaluation = qaplib_evaluation(folder, name, tmp_path)
    if name in UNUSABLE:
        with pytest.raises(
            ValueError,
            match=r"states the value 9526, but its permutation gives \d+ as listed and 9738 ",
        ):
            vornik.read_qaplib_solution(path, evaluation)
        return
    solution = vornik.read_qaplib_solution(path, evaluation)
    permutation, value = solution
    assert value == stated and value_of(evaluation, permutation) == stated
    assert solution.inverse == (name in INVERSE) and not solution.zero_based
    out = str(tmp_path / (name + ".sln"))
    vornik.write_qaplib_solution(out, permutation, value)
    assert sln_tokens(Path(out)) == [n, stated] + [x + 1 for x in permutation]
    again = vornik.read_qaplib_solution(out, evaluation)
    assert tuple(again) == (permutation, value) and again.inverse is False


SHARED_SLNS = cases([(SHARED, ".sln.txt")])


def plain_qap_evaluation(path):
    numbers = plain_numbers(path)
    n = int(numbers[0])
    a = [numbers[1 + i * n : 1 + (i + 1) * n] for i in range(n)]
    b = [numbers[1 + n * n + i * n : 1 + n * n + (i + 1) * n] for i in range(n)]
    return E.qap_full(a, b)


@pytest.mark.parametrize("folder,name", SHARED_SLNS)
def test_every_shared_solution_reads_with_its_published_value(folder, name, tmp_path):
    # These files are stored in this library's convention, with '#' comment lines.
    evaluation = plain_qap_evaluation(folder / (name + ".qap.txt"))
    solution = vornik.read_qaplib_solution(str(folder / (name + ".sln.txt")), evaluation)
    stated = int(plain_numbers(folder / (name + ".sln.txt"))[1])
    assert solution.value == stated and solution.inverse is False
    assert value_of(evaluation, solution.permutation) == stated
    out = str(tmp_path / "back.sln")
    vornik.write_qaplib_solution(out, solution.permutation, solution.value)
    assert tuple(vornik.read_qaplib_solution(out, evaluation)) == tuple(solution)


# had12 as written, its inverse and its 0-based form: the evaluation tells the first
# two apart by the value the file states; a 0 tells the third.
HAD12 = TESTS / "qaplib" / "had12"


@pytest.fixture
def had12():
    n, value, *listed = sln_tokens(HAD12.with_suffix(".sln"))
    p = [x - 1 for x in listed]
    inverse = sorted(range(n), key=p.__getitem__)
    return E.qap_from_qaplib(str(HAD12.with_suffix(".dat"))), value, p, inverse


@pytest.mark.parametrize(
    "layout,base,use_inverse,zero_based",
    [
        ("{n}\n{value}\n{perm}\n", 1, False, False),  # the shared copy's layout
        ("   {n}   {value}\n {perm}\n", 1, True, False),  # QAPLIB's own, inverse listed
        ("{n} {value}\n{perm}\n", 0, False, True),
        ("# written by hand\n{n} {value}\n# 0-based, inverse\n{perm}\n", 0, True, True),
    ],
)
def test_inverse_and_zero_based_files_are_detected(
    had12, layout, base, use_inverse, zero_based, tmp_path
):
    evaluation, value, p, inverse = had12
    listed = inverse if use_inverse else p
    path = tmp_path / "had12.sln"
    path.write_text(
        layout.format(n=len(p), value=value, perm=" ".join(str(x + base) for x in listed))
    )
    solution = vornik.read_qaplib_solution(str(path), evaluation)
    assert tuple(solution) == (p, float(value))
    assert (solution.zero_based, solution.inverse) == (zero_based, use_inverse)
    # Without an evaluation the permutation comes as listed, counted from 0.
    plain = vornik.read_qaplib_solution(str(path))
    assert (plain.permutation, plain.zero_based, plain.inverse) == (listed, zero_based, None)
    # The result travels (to a worker process, say) with every field.
    for read in (solution, plain):
        back = pickle.loads(pickle.dumps(read))
        assert type(back) is vornik.QaplibSolution and tuple(back) == tuple(read)
        assert (back.zero_based, back.inverse) == (read.zero_based, read.inverse)


def test_solution_of_another_size_or_value_is_refused(had12, tmp_path):
    evaluation, value, p, _ = had12
    path = tmp_path / "s.sln"
    path.write_text(f"12 {value + 1}\n" + " ".join(str(x + 1) for x in p) + "\n")
    with pytest.raises(ValueError) as info:
        vornik.read_qaplib_solution(str(path), evaluation)
    assert str(info.value) == (
        f"{path}: the file states the value {value + 1}, but its permutation gives {value} as "
        f"listed and {value_of(evaluation, sorted(range(12), key=p.__getitem__)):.0f} inverted"
    )
    other = E.qap_full([[0.0, 1.0], [1.0, 0.0]], [[0.0, 2.0], [2.0, 0.0]])
    with pytest.raises(ValueError, match="an evaluation of size 2 for .*, a solution of size 12"):
        vornik.read_qaplib_solution(str(path), other)


@pytest.mark.parametrize(
    "text,message",
    [
        (
            "3 10\n1 2\n",
            "line 2: expected entry 3 of the permutation of 3 (a whole number from 1 to 3), but the file ends",
        ),
        ("3 10\n1 2 3 4\n", "line 2: unexpected '4' after the 3 entries of the permutation"),
        ("3 10\n1 2 2\n", "line 2: entry 2 appears again (first on line 2)"),
        ("3 10\n1\n2\n1\n", "line 4: entry 1 appears again (first on line 2)"),
        ("3 10\n0 1 3\n", "line 2: entry 3 beside a 0: the entries must be 1..3 or 0..2"),
        (
            "3 10\n1 2 4\n",
            "line 2: expected entry 3 of the permutation of 3 (a whole number from 1 to 3), found '4'",
        ),
        ("3 ten\n1 2 3\n", "line 1: expected the solution's value (a number), found 'ten'"),
        ("0 10\n", "line 1: expected the size n (a whole number from 1 to 4294967295), found '0'"),
        (
            "# nothing but a comment\n",
            "line 1: expected the size n (a whole number from 1 to 4294967295), but the file ends",
        ),
    ],
)
def test_malformed_solutions_are_value_errors_naming_file_and_line(text, message, tmp_path):
    path = tmp_path / "bad.sln"
    path.write_text(text)
    with pytest.raises(ValueError) as info:
        vornik.read_qaplib_solution(str(path))
    assert str(info.value) == f"{path}, {message}"


# ---- writing ----------------------------------------------------------------------


def test_written_files_are_the_formats_own(tmp_path):
    tour = tmp_path / "t.tour"
    vornik.write_tsplib_tour(str(tour), [2, 0, 1], name="three cities")
    assert tour.read_text() == (
        "NAME : three cities\nTYPE : TOUR\nDIMENSION : 3\nTOUR_SECTION\n3\n1\n2\n-1\nEOF\n"
    )
    sln = tmp_path / "s.sln"
    vornik.write_qaplib_solution(str(sln), list(range(25))[::-1], 1234.0)
    lines = sln.read_text().splitlines()
    assert lines[0] == "25 1234"  # a whole value without ".0"
    assert [len(line.split()) for line in lines[1:]] == [20, 5]
    vornik.write_qaplib_solution(str(sln), [1, 0], 0.1)
    assert sln.read_text() == "2 0.1\n2 1\n"
    assert vornik.read_qaplib_solution(str(sln)).value == 0.1  # the shortest exact text


@pytest.mark.parametrize(
    "write,values,message",
    [
        (vornik.write_tsplib_tour, [0, 2], "tour[1] = 2 is outside 0..1"),
        (vornik.write_tsplib_tour, [0, -1], "tour[1] = -1 is outside 0..1"),
        (vornik.write_tsplib_tour, [1, 0, 1], "tour: value 1 appears at 0 and at 2"),
        (vornik.write_tsplib_tour, [], "tour is empty"),
        (vornik.write_qaplib_solution, [0, 0], "assignment: value 0 appears at 0 and at 1"),
        (vornik.write_qaplib_solution, [], "assignment is empty"),
    ],
)
def test_writers_refuse_what_is_not_a_permutation(write, values, message, tmp_path):
    path = tmp_path / "out"
    args = (str(path), values) if write is vornik.write_tsplib_tour else (str(path), values, 1.0)
    with pytest.raises(ValueError) as info:
        write(*args)
    assert str(info.value) == message
    assert not path.exists()  # nothing written


def test_writer_argument_errors(tmp_path):
    path = str(tmp_path / "out")
    with pytest.raises(ValueError, match="line break"):
        vornik.write_tsplib_tour(path, [0], name="a\nb")
    with pytest.raises(ValueError, match="'value': nan is not a finite number"):
        vornik.write_qaplib_solution(path, [0], float("nan"))
    with pytest.raises(TypeError, match="argument 'file'"):
        vornik.write_tsplib_tour(tmp_path / "out", [0])
    with pytest.raises(TypeError, match="positional"):
        vornik.write_tsplib_tour(path, [0], "name")  # name is keyword-only
    with pytest.raises(TypeError, match="argument 'evaluation'"):
        vornik.read_qaplib_solution(str(HAD12.with_suffix(".sln")), "had12")


@pytest.mark.parametrize("reader", [vornik.read_tsplib_tour, vornik.read_qaplib_solution])
def test_missing_file_and_folder_are_os_errors_with_the_name(reader, tmp_path):
    path = str(tmp_path / "nothing.here")
    with pytest.raises(FileNotFoundError) as info:
        reader(path)
    assert (info.value.errno, info.value.filename) == (errno.ENOENT, path)
    with pytest.raises(IsADirectoryError) as info:
        reader(str(tmp_path))
    assert info.value.filename == str(tmp_path)


@pytest.mark.parametrize(
    "write,args",
    [(vornik.write_tsplib_tour, ([0, 1],)), (vornik.write_qaplib_solution, ([0, 1], 3.0))],
)
def test_unwritable_paths_are_os_errors_with_the_name(write, args, tmp_path):
    path = str(tmp_path / "no" / "such" / "folder.out")
    with pytest.raises(FileNotFoundError) as info:
        write(path, *args)
    assert (info.value.errno, info.value.filename) == (errno.ENOENT, path)
    assert info.value.strerror == os.strerror(errno.ENOENT)
    with pytest.raises(IsADirectoryError):
        write(str(tmp_path), *args)


def test_module_lists_the_functions_after_the_classes():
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
    assert vornik.__all__[8:12] == [
        "read_tsplib_tour",
        "write_tsplib_tour",
        "read_qaplib_solution",
        "write_qaplib_solution",
    ]
