"""Reader inputs for the API fuzzer beyond its written corpus: real small
files from tests/data mutated byte-wise, token-wise and line-wise, and odd
paths (empty, a directory, NUL, bytes, os.PathLike, non-UTF-8, very long,
/dev/null, and behind options a FIFO fed by a thread and /dev/zero)."""

import os
import pathlib
import threading
import time

DATA = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data"

# (file under tests/data, the reader it is written for)
SOURCES = [
    ("tsplib/burma14.tsp", "tsp_from_tsplib"),
    ("tsplib/ulysses16.tsp", "tsp_from_tsplib"),
    ("tsplib/gr17.tsp", "tsp_from_tsplib"),
    ("tsplib/br17.atsp", "tsp_from_tsplib"),
    ("tsplib/fri26.tsp", "tsp_from_tsplib"),
    ("tsplib/bays29.tsp", "tsp_from_tsplib"),
    ("qaplib/chr12a.dat", "qap_from_qaplib"),
    ("qaplib/had12.dat", "qap_from_qaplib"),
    ("qaplib/esc16a.dat", "qap_from_qaplib"),
    ("br17.matrix.txt", "tsp_from_dist_matrix"),
    ("gr17.matrix.txt", "tsp_from_dist_matrix"),
    ("burma14.dms.txt", "tsp_from_dms"),
    ("ulysses16.dms.txt", "tsp_from_dms"),
]

READERS = [
    "tsp_from_dist_matrix",
    "tsp_from_coord2d",
    "tsp_from_dms",
    "tsp_from_tsplib",
    "qap_from_qaplib",
]

# Replacements for a number token. No value between 5000 and 10^9: a
# dimension there would ask for a table of gigabytes that the machine may
# just hold.
NUMBERS = [
    b"0",
    b"-1",
    b"-0",
    b"1",
    b"2147483648",
    b"4294967295",
    b"4294967296",
    b"18446744073709551616",
    b"9" * 40,
    b"1e308",
    b"1e400",
    b"-1e400",
    b"nan",
    b"NaN",
    b"inf",
    b"-inf",
    b"0x10",
    b"1e",
    b"1.5.5",
    b"abc",
    b"+",
    b"--3",
    b"\xff\xfe",
    b"1,5",
    b"",
]


def load_sources():
    """[(bytes, reader, name)] of the sources that exist."""
    out = []
    for rel, reader in SOURCES:
        path = DATA / rel
        if path.is_file():
            out.append((path.read_bytes(), reader, path.name))
    return out


def mutate(rng, data):
    """One to three random mutations of a file's bytes."""
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        data = rng.choice(MUTATIONS)(rng, data)
    return data


def _lines(data):
    return data.split(b"\n")


def drop_line(rng, data):
    lines = _lines(data)
    del lines[rng.randrange(len(lines))]
    return b"\n".join(lines)


def duplicate_line(rng, data):
    lines = _lines(data)
    k = rng.randrange(len(lines))
    lines.insert(k, lines[k])
    return b"\n".join(lines)


def swap_lines(rng, data):
    lines = _lines(data)
    i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
    lines[i], lines[j] = lines[j], lines[i]
    return b"\n".join(lines)


def replace_number(rng, data):
    tokens = data.split(b" ")
    spots = [k for k, t in enumerate(tokens) if t.strip(b"\r\n\t-+.").isdigit()]
    if not spots:
        return data
    for _ in range(rng.choice([1, 1, 3])):
        k = rng.choice(spots)
        tail = tokens[k][len(tokens[k].rstrip(b"\r\n")) :]
        tokens[k] = rng.choice(NUMBERS) + tail
    return b" ".join(tokens)


def replace_header_value(rng, data):
    lines = _lines(data)
    heads = [k for k, line in enumerate(lines) if b":" in line]
    if not heads:
        return replace_number(rng, data)
    k = rng.choice(heads)
    key = lines[k].split(b":")[0]
    lines[k] = key + b": " + rng.choice(NUMBERS + [b"EXPLICIT", b"FULL_MATRIX", b"EUC_3D", b"ATSP"])
    return b"\n".join(lines)


def truncate(rng, data):
    return data[: rng.randrange(len(data) + 1)]


def flip_bytes(rng, data):
    if not data:
        return data
    b = bytearray(data)
    for _ in range(rng.choice([1, 2, 8])):
        b[rng.randrange(len(b))] = rng.choice(
            [0, 0x0A, 0x0D, 0x20, 0x2D, 0x39, 0xFF, rng.randrange(256)]
        )
    return bytes(b)


def insert_bytes(rng, data):
    at = rng.randrange(len(data) + 1)
    chunk = rng.choice([b"\r", b"\t", b"\n\n", b"\x00", b"#", b" EOF\n", b"\xe9", b"-", b"e5"])
    return data[:at] + chunk + data[at:]


def delete_bytes(rng, data):
    if not data:
        return data
    at = rng.randrange(len(data))
    return data[:at] + data[at + rng.choice([1, 2, 16]) :]


def append_garbage(rng, data):
    return data + rng.choice(
        [b"1 2 3\n", b"EOF\nEOF\n", b"NODE_COORD_SECTION\n1 0 0\n", b"\x00" * 9, b"7"]
    )


def crlf(rng, data):
    return data.replace(b"\n", b"\r\n")


MUTATIONS = [
    drop_line,
    duplicate_line,
    swap_lines,
    replace_number,
    replace_number,
    replace_header_value,
    truncate,
    flip_bytes,
    insert_bytes,
    delete_bytes,
    append_garbage,
    crlf,
]


class FeedingFifo:
    """A FIFO and a thread that opens it for writing as soon as a reader
    has, writes `data` (or part of it) and closes it; the writer gives up
    after `patience` seconds so that nothing is left blocked."""

    def __init__(self, directory, name, data, patience=5.0):
        self.path = os.path.join(directory, name)
        os.mkfifo(self.path)
        self.data = data
        self.patience = patience
        self.thread = threading.Thread(target=self._feed, daemon=True)
        self.thread.start()

    def _feed(self):
        deadline = time.monotonic() + self.patience
        fd = None
        while time.monotonic() < deadline:
            try:
                fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:  # ENXIO: no reader yet
                time.sleep(0.001)
        if fd is None:
            return
        try:
            os.set_blocking(fd, True)
            view = memoryview(self.data)
            while view:
                view = view[os.write(fd, view[:65536]) :]
        except OSError:  # the reader went away (EPIPE)
            pass
        finally:
            os.close(fd)

    def close(self):
        self.thread.join(self.patience + 1)
        try:
            os.unlink(self.path)
        except OSError:
            pass


class PathLike:
    """An os.PathLike whose __fspath__ returns what it was given."""

    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value

    def __repr__(self):
        return f"PathLike({self.value!r})"


def odd_path(rng, directory, some_file, options):
    """(value, valid, kind, cleanup) for one odd path. valid as for every
    argument: True converts, False must be refused as a conversion."""
    kinds = ["empty", "dir", "nul", "bytes", "pathlike", "nonutf8", "long", "devnull", "missing"]
    if options.fifo:
        kinds += ["fifo", "fifo"]
    if options.dev_zero:
        kinds.append("devzero")
    kind = rng.choice(kinds)
    cleanup = None
    if kind == "empty":
        value, valid = "", True
    elif kind == "dir":
        value, valid = rng.choice([directory, directory + "/", "/"]), True
    elif kind == "nul":
        value, valid = rng.choice([some_file + "\x00", "\x00", some_file + "\x00tail"]), True
    elif kind == "bytes":
        value, valid = rng.choice([some_file.encode(), bytearray(some_file.encode())]), False
    elif kind == "pathlike":
        value = rng.choice(
            [
                pathlib.Path(some_file),
                PathLike(some_file),
                PathLike(some_file.encode()),
                PathLike(3),
            ]
        )
        valid = False  # the readers take a str
    elif kind == "nonutf8":
        value, valid = rng.choice([b"\xff\xfe.tsp", os.path.join(directory, "\udcff.tsp")]), False
    elif kind == "long":
        value = rng.choice(["a" * 300, "a/" * 3000, os.path.join(directory, "b" * 255 + "c")])
        valid = True
    elif kind == "devnull":
        value, valid = "/dev/null", True
    elif kind == "devzero":
        value, valid = "/dev/zero", True
    elif kind == "missing":
        value, valid = os.path.join(directory, "no", "such.tsp"), True
    else:
        with open(some_file, "rb") as f:
            data = f.read()
        data = data[: rng.choice([0, len(data) // 2, len(data)])]
        fifo = FeedingFifo(directory, f"fifo{rng.randrange(10**9)}", data)
        value, valid, cleanup = fifo.path, True, fifo.close
    return value, valid, kind, cleanup
