"""Evaluation.tsp_from_dist_matrix, tsp_from_coord2d and tsp_from_dms as a Python user sees them.

An evaluation shows nothing of its matrix, so each file-built evaluation is
compared with one built by Evaluation.tsp from the matrix the file should give:
the identity tour's length and the values met by descents that rate every move
of the reverse and swap neighbourhoods (the reverse deltas also depend on the
symmetry flag computed from the matrix).
"""

import math
import os
import pathlib

import pytest

import vornik
from conftest import InternalFailure

E = vornik.Evaluation
DATA = pathlib.Path(__file__).resolve().parent.parent / "data"
BUNDLED = pathlib.Path(__file__).resolve().parents[2] / "data"
READERS = [E.tsp_from_dist_matrix, E.tsp_from_coord2d, E.tsp_from_dms]


def write(tmp_path, content, name="instance.txt"):
    path = tmp_path / name
    path.write_bytes(content if isinstance(content, bytes) else content.encode("utf-8"))
    return str(path)


def problem(evaluation, move_type=vornik.MoveType.reverse):
    return vornik.Problem.array_problem(move_type(seed=0), evaluation)


def identity_length(evaluation):
    return problem(evaluation).eval()


def descent_values(evaluation, move_type, minimize):
    p = problem(evaluation, move_type)
    search = vornik.LocalSearch.steepest_descent(minimize, p, vornik.Termination.always_true())
    return [row[1:] for row in search.run()], p.eval()


def behaviour(evaluation):
    seen = [identity_length(evaluation)]
    for move_type in (vornik.MoveType.reverse, vornik.MoveType.swap):
        for minimize in (True, False):
            seen.append(descent_values(evaluation, move_type, minimize))
    return seen


def assert_reads_as(evaluation, matrix):
    assert type(evaluation) is E
    assert behaviour(evaluation) == behaviour(E.tsp(matrix))


def assert_empty_state(evaluation):
    # A tour over no cities has no length; an empty-space measure over no
    # items is the capacity, which shows that the state really is empty.
    with pytest.raises(InternalFailure):
        problem(evaluation).eval()
    p = problem(evaluation)
    p.set_eval_type(E.empty_space([], 7.0))
    assert p.eval() == 7.0


def raises_exactly(exc_type, message, call, *args):
    with pytest.raises(BaseException) as info:
        call(*args)
    assert type(info.value) is exc_type, repr(info.value)
    assert info.value.args == (message,)
    assert str(info.value) == message


# ---- formulas, in the order the readers use them -----------------------------


def euclid_matrix(points):
    n = len(points)
    d = [[0.0] * n for _ in range(n)]
    for p in range(n):
        for q in range(p + 1, n):
            dy = points[p][1] - points[q][1]
            dx = points[p][0] - points[q][0]
            d[p][q] = d[q][p] = math.sqrt(dy * dy + dx * dx)
    return d


K = 0.017453292519943295


def haversine(a, b):
    fp, fq = a[0] * K, b[0] * K
    s1 = math.sin((fq - fp) * 0.5)
    s2 = math.sin(((b[1] - a[1]) * K) * 0.5)
    h = math.cos(fq) * (math.cos(fp) * (s2 * s2)) + s1 * s1
    return math.asin(math.sqrt(h)) * 12742.0


def haversine_matrix(points):
    n = len(points)
    d = [[0.0] * n for _ in range(n)]
    for p in range(n):
        for q in range(p + 1, n):
            d[p][q] = d[q][p] = haversine(points[p], points[q])
    return d


def dms_point(tokens):
    lat = (float(tokens[0]) + float(tokens[1]) / 60.0) + float(tokens[2]) / 3600.0
    lon = (float(tokens[4]) + float(tokens[5]) / 60.0) + float(tokens[6]) / 3600.0
    return (-lat if tokens[3] == "S" else lat, -lon if tokens[7] == "W" else lon)


def tour_length(d, order):
    total = 0.0
    for k in range(len(order) - 1):
        total = total + d[order[k]][order[k + 1]]
    return total + d[order[-1]][order[0]]


def data_lines(name, folder=DATA):
    return [line for line in (folder / name).read_text().splitlines() if "#" not in line]


# ---- distance matrix files ------------------------------------------------------

SYM5 = [[0, 3, 4, 2, 7], [3, 0, 4, 6, 3], [4, 4, 0, 5, 8], [2, 6, 5, 0, 6], [7, 3, 8, 6, 0]]
ASYM4 = [[0, 1, 9, 9], [2, 0, 1, 9], [9, 3, 0, 1], [1, 9, 4, 0]]


def matrix_text(rows, sep=" ", end="\n"):
    return "".join(sep.join(str(x) for x in row) + end for row in rows)


MATRIX_FILES = [
    ("two_lines", "0 1\n1 0\n", [[0, 1], [1, 0]]),
    ("one_line_asymmetric", "0 2 3 0", [[0, 2], [3, 0]]),
    ("rows_spread_over_lines", "0 1 9\n2 0\n4 5 3\n0\n", [[0, 1, 9], [2, 0, 4], [5, 3, 0]]),
    ("comment_lines", "# header\n0 1\n   # indented\n1 0\n#", [[0, 1], [1, 0]]),
    ("numbers_before_hash_skipped", "0 5 # remark\n0 1\n1 0 #\n1 0\n", [[0, 1], [1, 0]]),
    ("hash_inside_token", "0 1#2\n0 1\n1 0\n", [[0, 1], [1, 0]]),
    ("crlf", "0 1\r\n1 0\r\n", [[0, 1], [1, 0]]),
    ("blank_and_white_lines", "\n \t\n0 1\n\n1 0\n\n\n", [[0, 1], [1, 0]]),
    ("no_final_newline", "0 1\n1 0", [[0, 1], [1, 0]]),
    ("negative_and_signed_zero", "-0 -1\n2 +0.0", [[0, -1], [2, 0]]),
    ("number_forms", "0 1e0 .5e1\n+1. 0e5 2\n5 2E-0 -0.", [[0, 1, 5], [1, 0, 2], [5, 2, 0]]),
    ("symmetric_five", matrix_text(SYM5, "\t", "\r\n"), SYM5),
    ("asymmetric_four", matrix_text(ASYM4), ASYM4),
]


@pytest.mark.parametrize(
    "content, matrix", [c[1:] for c in MATRIX_FILES], ids=[c[0] for c in MATRIX_FILES]
)
def test_matrix_file(tmp_path, content, matrix):
    assert_reads_as(E.tsp_from_dist_matrix(write(tmp_path, content)), matrix)


def test_matrix_worked_values(tmp_path):
    assert identity_length(E.tsp_from_dist_matrix(write(tmp_path, "0 1\n1 0\n"))) == 2.0
    assert identity_length(E.tsp_from_dist_matrix(write(tmp_path, "0 2 3 0"))) == 5.0


def test_symmetry_flag_follows_the_file(tmp_path):
    # From the identity, the best reverse move of the symmetric table lowers
    # the tour by 4; the asymmetric table's best reverse move costs 14, which
    # only the segment formula gives (the two-edge one would give other deltas).
    sym = E.tsp_from_dist_matrix(write(tmp_path, matrix_text(SYM5), "sym.txt"))
    values, _ = descent_values(sym, vornik.MoveType.reverse, True)
    assert values[:2] == [(25.0, 25.0, 0), (21.0, 21.0, 0)]
    asym = E.tsp_from_dist_matrix(write(tmp_path, matrix_text(ASYM4), "asym.txt"))
    values, length = descent_values(asym, vornik.MoveType.reverse, True)
    assert values == [(4.0, 4.0, 0), (4.0, 18.0, 0)]
    assert length == 4.0


@pytest.mark.parametrize(
    "content, message",
    [
        ("0 1 2", "distanceMatrix is not a square"),
        ("0 1\n1", "distanceMatrix is not a square"),
        ("0 1 1 0 0", "distanceMatrix is not a square"),
        ("1 2 3", "distanceMatrix is not a square"),  # the count is checked before the diagonal
        ("1 2 3 4", "distance to location 0 itself is not zero"),
        ("0 2 3 4", "distance to location 1 itself is not zero"),
        ("1 0 0 1", "distance to location 0 itself is not zero"),  # the first one is named
        ("0 1 1\n1 0 1\n1 1 5", "distance to location 2 itself is not zero"),
        ("nan 1 1 0", "distance to location 0 itself is not zero"),
        ("0 1 1 1e-300", "distance to location 1 itself is not zero"),
    ],
)
def test_matrix_content_errors_are_plain_oserror(tmp_path, content, message):
    raises_exactly(OSError, message, E.tsp_from_dist_matrix, write(tmp_path, content))


@pytest.mark.parametrize(
    "content", ["", "\n\n", " \t \r\n", "# only\n# comments\n", "0 1 # hidden\n"]
)
def test_matrix_without_numbers_fails(tmp_path, content):
    with pytest.raises(InternalFailure):
        E.tsp_from_dist_matrix(write(tmp_path, content))


# ---- numbers ----------------------------------------------------------------------


@pytest.mark.parametrize(
    "token",
    [
        "1e3",
        "-0.5",
        ".5",
        "5.",
        "5",
        "+5",
        "007",
        "0.1",
        "1E+3",
        "1e-3",
        "123456789.123456789e-3",
        "4.9e-324",
        "1e400",
        "1e-400",
        "inf",
        "-inf",
        "+INF",
        "Infinity",
        "inFINity",
        "-infinity",
    ],
)
def test_number_tokens(tmp_path, token):
    # The two off-diagonal entries are the only length of a two-city tour.
    length = identity_length(E.tsp_from_dist_matrix(write(tmp_path, f"0 {token}\n{token} 0\n")))
    assert length == float(token) + float(token)


@pytest.mark.parametrize("token", ["nan", "NaN", "-nan", "+NAN"])
def test_nan_tokens(tmp_path, token):
    assert math.isnan(
        identity_length(E.tsp_from_dist_matrix(write(tmp_path, f"0 {token} {token} 0")))
    )


NOT_NUMBERS = [
    "1,5",
    "0x10",
    "1_000",
    "1d3",
    "1.5f",
    "e5",
    "1e",
    "5e+",
    ".",
    "+",
    "-",
    "--1",
    "+-1",
    "1.2.3",
    "infinite",
    "infinityy",
    "in",
    "nan1",
    "\u0661",
    "\u00bd",
    "\ufeff0",
]


@pytest.mark.parametrize("token", NOT_NUMBERS)
@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
def test_a_token_that_is_not_a_number_fails_every_reader(tmp_path, reader, token):
    if reader is E.tsp_from_dms:
        content = f"0 0 0 N 0 0 0 E\n0 {token} 0 N 0 0 0 E\n"
    else:
        content = f"0 1\n{token} 0\n"
    with pytest.raises(InternalFailure):
        reader(write(tmp_path, content))


SEPARATORS = [
    " ",
    "\t",
    "\v",
    "\f",
    "\r",
    "\x85",
    "\xa0",
    "\u1680",
    "\u2000",
    "\u2007",
    "\u2009",
    "\u200a",
    "\u2028",
    "\u2029",
    "\u202f",
    "\u205f",
    "\u3000",
    " \u3000\t\xa0",
]


@pytest.mark.parametrize("sep", SEPARATORS, ids=lambda s: "+".join(f"U{ord(c):04X}" for c in s))
def test_unicode_white_space_separates_tokens(tmp_path, sep):
    assert_reads_as(
        E.tsp_from_dist_matrix(write(tmp_path, sep.join("0 1 9 2 0 4 5 3 0".split()))),
        [[0, 1, 9], [2, 0, 4], [5, 3, 0]],
    )
    dms = f"0{sep}0{sep}0{sep}N{sep}1{sep}0{sep}0{sep}W\n0 0 0 N 1 0 0 E\n"
    assert identity_length(E.tsp_from_dms(write(tmp_path, dms))) == 2 * haversine(
        (0.0, -1.0), (0.0, 1.0)
    )


@pytest.mark.parametrize("sep", ["\u200b", "\u180e", "\x1c", "\x1f", "_", ","], ids=repr)
def test_other_characters_do_not_separate(tmp_path, sep):
    with pytest.raises(InternalFailure):
        E.tsp_from_dist_matrix(write(tmp_path, sep.join("0 1 1 0".split())))


# ---- planar coordinates ---------------------------------------------------------------

COORD_FILES = [
    ("two_points", "0 0\n3 4\n", [(0, 0), (3, 4)]),
    ("odd_number_ignored", "0 0 3 4 7", [(0, 0), (3, 4)]),
    ("pairs_across_lines", "0\n0 3\n4\n", [(0, 0), (3, 4)]),
    (
        "comments_crlf",
        "# x y\r\n1.5 -2\r\n-3 4e1 # skipped 9 9\r\n-3 4e1\r\n0.25 .5\r\n",
        [(1.5, -2), (-3, 40), (0.25, 0.5)],
    ),
    ("five_points", "0 0\n1 7\n-2 3\n5 5\n3 -1\n", [(0, 0), (1, 7), (-2, 3), (5, 5), (3, -1)]),
]


@pytest.mark.parametrize(
    "content, points", [c[1:] for c in COORD_FILES], ids=[c[0] for c in COORD_FILES]
)
def test_coord2d_file(tmp_path, content, points):
    e = E.tsp_from_coord2d(write(tmp_path, content))
    d = euclid_matrix(points)
    assert identity_length(e) == tour_length(d, range(len(points)))
    assert_reads_as(e, d)


def test_coord2d_worked_values(tmp_path):
    for content in ("0 0\n3 4\n", "0 0 3 4 7"):
        assert identity_length(E.tsp_from_coord2d(write(tmp_path, content))) == 10.0
    # One point: the tour is the diagonal entry, which stays 0.
    assert identity_length(E.tsp_from_coord2d(write(tmp_path, "2 3"))) == 0.0


@pytest.mark.parametrize("content", ["", "7", "# no points\n", "\n\n3\n"])
def test_coord2d_without_points_is_empty(tmp_path, content):
    assert_empty_state(E.tsp_from_coord2d(write(tmp_path, content)))


# ---- degree-minute-second coordinates ------------------------------------------------

EQUATOR_DEGREE = 111.194927


def test_dms_one_degree_on_the_equator(tmp_path):
    e = E.tsp_from_dms(write(tmp_path, "0 0 0 N 0 0 0 E\n0 0 0 N 1 0 0 E\n"))
    length = identity_length(e)
    assert length == 2 * haversine((0.0, 0.0), (0.0, 1.0))
    assert length == pytest.approx(2 * EQUATOR_DEGREE, abs=2e-6)


@pytest.mark.parametrize(
    "line, lat, lon",
    [
        ("10 30 0 N 0 0 0 E", 10.5, 0.0),
        ("10 30 36 S 0 0 0 E", -10.51, 0.0),
        ("0 0 0 N 20 15 0 W", 0.0, -20.25),
        ("-10 30 0 N 0 0 0 E", -9.5, 0.0),
        ("10.5 0 0 N 0 90 0 E", 10.5, 1.5),
    ],
)
def test_dms_angles(tmp_path, line, lat, lon):
    # Each point's distance from the origin and from a second point fixes it.
    e = E.tsp_from_dms(write(tmp_path, f"0 0 0 N 0 0 0 E\n{line}\n5 0 0 S 3 0 0 E\n"))
    points = [(0.0, 0.0), dms_point(line.split()), (-5.0, 3.0)]
    assert points[1] == pytest.approx((lat, lon), abs=1e-12)
    assert_reads_as(e, haversine_matrix(points))


def test_dms_latitudes_in_kilometres(tmp_path):
    north = identity_length(E.tsp_from_dms(write(tmp_path, "0 0 0 N 0 0 0 E\n10 30 0 N 0 0 0 E\n")))
    assert north == pytest.approx(2 * 10.5 * EQUATOR_DEGREE, rel=1e-6)
    across = identity_length(
        E.tsp_from_dms(write(tmp_path, "10 30 0 N 7 0 0 E\n10 30 36 S 7 0 0 E\n"))
    )
    assert across == pytest.approx(2 * 21.01 * EQUATOR_DEGREE, rel=1e-6)


@pytest.mark.parametrize(
    "token", ["N", "E", "s", "w", "South", "West", "SW", "X", "0", "1,5", "S."]
)
def test_dms_hemisphere_other_than_s_or_w_keeps_the_sign(tmp_path, token):
    content = f"3 0 0 {token} 4 0 0 {token}\n3 0 0 N 4 0 0 E\n"
    assert identity_length(E.tsp_from_dms(write(tmp_path, content))) == 0.0


def test_dms_s_and_w_negate(tmp_path):
    content = "3 0 0 S 4 0 0 W\n3 0 0 N 4 0 0 E\n"
    length = identity_length(E.tsp_from_dms(write(tmp_path, content)))
    assert length == 2 * haversine((-3.0, -4.0), (3.0, 4.0))


DMS_FILES = [
    ("ninth_token_ignored", "1 0 0 N 2 0 0 E 99 junk 1,5\n3 0 0 S 4 0 0 W x\n"),
    ("comments", "# lat lon\n1 0 0 N 2 0 0 E\n9 9 9 N 9 9 9 E # skipped\n3 0 0 S 4 0 0 W\n"),
    ("crlf_keeps_w", "1 0 0 N 2 0 0 E\r\n3 0 0 S 4 0 0 W\r\n"),
    ("no_final_newline", "1 0 0 N 2 0 0 E\n3 0 0 S 4 0 0 W"),
    ("tabs_and_runs", "\t1  0\t0 N 2 0 0 E  \n 3 0 0 S\t\t4 0 0 W\n"),
]


@pytest.mark.parametrize("content", [c[1] for c in DMS_FILES], ids=[c[0] for c in DMS_FILES])
def test_dms_file(tmp_path, content):
    e = E.tsp_from_dms(write(tmp_path, content))
    assert identity_length(e) == 2 * haversine((1.0, 2.0), (-3.0, -4.0))


@pytest.mark.parametrize(
    "content",
    [
        "0 0 0 N 0 0 0 E\n\n0 0 0 N 1 0 0 E\n",  # a blank line between points
        "0 0 0 N 0 0 0 E\n \t\n0 0 0 N 1 0 0 E\n",
        "0 0 0 N 0 0 0 E\n0 0 0 N 1 0 0 E\n\n",  # a blank last line
        "0 0 0 N 0 0 0 E\n0 0 0 N 1 0 0\n",  # seven tokens
        "0 0 0 N\n0 0 0 E\n",  # one point over two lines
        "0 0 0 N 0 0 x E\n",
        "0 0 0 N 0 0 0 E 1\n0 0 0 N 1 0 0 E\n0\n",
    ],
)
def test_dms_malformed_lines_fail(tmp_path, content):
    with pytest.raises(InternalFailure):
        E.tsp_from_dms(write(tmp_path, content))


@pytest.mark.parametrize("content", ["", "# nothing here\n# at all"])
def test_dms_without_points_is_empty(tmp_path, content):
    assert_empty_state(E.tsp_from_dms(write(tmp_path, content)))


def test_dms_single_point(tmp_path):
    assert identity_length(E.tsp_from_dms(write(tmp_path, "51 30 0 N 0 7 0 W\n"))) == 0.0


# ---- the file itself ----------------------------------------------------------------------


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
def test_missing_file(tmp_path, reader):
    for path in (tmp_path / "absent.txt", tmp_path / "no" / "such" / "dir.txt", ""):
        raises_exactly(
            FileNotFoundError, "No such file or directory (os error 2)", reader, str(path)
        )


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
def test_other_open_failures_are_plain_oserror(tmp_path, reader):
    # Kinds without a subclass of their own in the module's mapping stay
    # OSError, although Python itself would pick NotADirectoryError.
    regular = write(tmp_path, "0 1\n1 0\n")
    raises_exactly(OSError, "Not a directory (os error 20)", reader, regular + "/below")
    os.symlink("loop_b", tmp_path / "loop_a")
    os.symlink("loop_a", tmp_path / "loop_b")
    raises_exactly(
        OSError, "Too many levels of symbolic links (os error 40)", reader, str(tmp_path / "loop_a")
    )
    raises_exactly(OSError, "File name too long (os error 36)", reader, str(tmp_path / ("x" * 300)))


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
def test_directory_opens_but_cannot_be_read(tmp_path, reader):
    with pytest.raises(InternalFailure):
        reader(str(tmp_path))


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads files regardless of their mode")
@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
def test_permission_denied(tmp_path, reader):
    path = write(tmp_path, "0 1\n1 0\n")
    os.chmod(path, 0)
    raises_exactly(PermissionError, "Permission denied (os error 13)", reader, path)


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
@pytest.mark.parametrize(
    "path", [b"/tmp/x.txt", pathlib.Path("/tmp/x.txt"), None, 3, ["/tmp/x.txt"]], ids=repr
)
def test_file_must_be_a_str(reader, path):
    with pytest.raises(TypeError) as info:
        reader(path)
    assert str(info.value).startswith("argument 'file': ")
    assert isinstance(info.value.__cause__, TypeError)


def test_relative_paths_and_keyword(tmp_path, monkeypatch):
    (tmp_path / "sub").mkdir()
    write(tmp_path / "sub", "0 0\n3 4\n", "städte.txt")
    write(tmp_path / "sub", "0 0 0 N 0 0 0 E\n0 0 0 N 1 0 0 E\n", "dms.txt")
    write(tmp_path / "sub", "0 2 3 0\n", "m.txt")
    monkeypatch.chdir(tmp_path)
    assert identity_length(E.tsp_from_coord2d("sub/städte.txt")) == 10.0
    assert identity_length(E.tsp_from_coord2d(file="./sub/../sub/städte.txt")) == 10.0
    assert identity_length(E.tsp_from_dms(file="sub/dms.txt")) == 2 * haversine((0, 0), (0, 1))
    assert identity_length(E.tsp_from_dist_matrix(file="sub/m.txt")) == 5.0


BAD_UTF8 = [
    b"0 1\n1 \xff0\n",
    b"0 1\n1 0\n\xc3",  # cut short at the end of the file
    b"0 1\n1 0 \xc0\x80\n",  # overlong
    b"0 1\n1 0 \xed\xa0\x80\n",  # a surrogate
    b"0 1\n1 0 \xf4\x90\x80\x80\n",  # beyond U+10FFFF
    b"# caf\xe9\n0 1\n1 0\n",  # inside a comment
]


@pytest.mark.parametrize("content", BAD_UTF8, ids=range(len(BAD_UTF8)))
@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
def test_text_that_is_not_utf8_fails(tmp_path, reader, content):
    if reader is E.tsp_from_dms:
        content = content.replace(b"0 1\n1 0", b"0 0 0 N 0 0 0 E\n0 0 0 N 1 0 0 E")
    with pytest.raises(InternalFailure):
        reader(write(tmp_path, content))


def test_valid_multibyte_text_in_comments(tmp_path):
    content = "# Zürich – 東京 – 🌍\n0 0\n3 4 # ½ km\n3 4\n"
    assert identity_length(E.tsp_from_coord2d(write(tmp_path, content))) == 10.0


def test_long_lines_and_characters_across_buffer_ends(tmp_path):
    # A 60-city matrix on one line far longer than the read buffer, its
    # entries separated by three-byte spaces, with a comment sized so that a
    # separator straddles the first buffer boundary.
    n = 60
    d = [[0.0 if p == q else float((p * 37 + q * 11) % 97 + 1) for q in range(n)] for p in range(n)]
    body = "\u3000".join(repr(x) for row in d for x in row).encode()
    at = body.index("\u3000".encode(), 100)
    comment = b"#" + b"x" * (8191 - at - 2) + b"\n"
    content = comment + body
    assert content[8191:8194] == "\u3000".encode()
    assert_reads_as(E.tsp_from_dist_matrix(write(tmp_path, content)), d)


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


@pytest.mark.skipif(not os.path.isdir("/proc/self/fd"), reason="needs /proc")
def test_files_are_closed_on_every_path(tmp_path):
    cases = [
        (E.tsp_from_dist_matrix, "0 1\n1 0\n"),
        (E.tsp_from_dist_matrix, "0 1 2"),
        (E.tsp_from_dist_matrix, "1 2 3 4"),
        (E.tsp_from_dist_matrix, ""),
        (E.tsp_from_coord2d, "0 1,5"),
        (E.tsp_from_coord2d, b"0 \xff"),
        (E.tsp_from_dms, "0 0 0 N\n"),
    ]
    paths = [
        (reader, write(tmp_path, content, f"f{k}.txt")) for k, (reader, content) in enumerate(cases)
    ]
    before = open_descriptors()
    for _ in range(20):
        for reader, path in paths:
            try:
                reader(path)
            except (OSError, InternalFailure):
                pass
        with pytest.raises(InternalFailure):
            E.tsp_from_coord2d(str(tmp_path))
    assert open_descriptors() == before


# ---- the bundled instances -------------------------------------------------------------


def test_berlin52(tmp_path):
    lines = data_lines("berlin52.coord2d.txt", BUNDLED)
    points = [tuple(float(t) for t in line.split()) for line in lines]
    assert len(points) == 52
    e = E.tsp_from_coord2d(str(BUNDLED / "berlin52.coord2d.txt"))
    d = euclid_matrix(points)
    assert identity_length(e) == tour_length(d, range(52))
    assert_reads_as(e, d)
    # The cities rewritten in the order of the known optimal tour: the
    # identity tour of that file is the optimum.
    order = [int(t) for t in data_lines("berlin52.opt.tour.txt")]
    reordered = write(tmp_path, "".join(lines[c] + "\n" for c in order))
    assert identity_length(E.tsp_from_coord2d(reordered)) == pytest.approx(
        7544.365901904087, rel=1e-12
    )


@pytest.mark.parametrize("name", ["gr17.matrix.txt", "br17.matrix.txt"])
def test_matrix_instances(name):
    numbers = [float(t) for line in data_lines(name) for t in line.split()]
    matrix = [numbers[17 * p : 17 * p + 17] for p in range(17)]
    e = E.tsp_from_dist_matrix(str(DATA / name))
    assert identity_length(e) == tour_length(matrix, range(17))
    assert_reads_as(e, matrix)


@pytest.mark.parametrize("name", ["ulysses16.dms.txt", "burma14.dms.txt"])
def test_dms_instances(name):
    points = [dms_point(line.split()) for line in data_lines(name)]
    e = E.tsp_from_dms(str(DATA / name))
    d = haversine_matrix(points)
    assert identity_length(e) == tour_length(d, range(len(points)))
    assert_reads_as(e, d)


def test_ulysses16_optimal_tour(tmp_path):
    lines = data_lines("ulysses16.dms.txt")
    order = [int(t) for t in data_lines("ulysses16.opt.tour.txt")]
    reordered = write(tmp_path, "".join(lines[c] + "\n" for c in order))
    assert identity_length(E.tsp_from_dms(reordered)) == pytest.approx(6843.021418311731, rel=1e-12)
