"""Randomised robustness run over the whole Python surface of vornik.

A seeded generator builds random but meaningful object graphs (move types,
evaluations, problems, termination criteria, coolings, searches) and calls
every constructor and method with arguments drawn from correct values and
hostile ones. The rule checked on every call:

* it returns a value of its documented type, or
* it raises TypeError, OverflowError, ValueError, OSError, MemoryError, the
  module's internal-failure exception, or an exception that a hostile argument
  raised itself;

never SystemError or anything else, never a crash, never a hang. A few cheap
oracles sharpen the rule: a wrongly shaped call must raise TypeError, an
argument that cannot convert must make the call fail before anything runs, a
valid argument must never be refused with TypeError or OverflowError, a
broken handle must refuse every later operation, a run never exceeds its
iteration limit, and benchmark results have the shape of their inputs.

Every run that the harness starts is bounded: searches are only run when the
harness can prove from its model that their termination criterion ends the
run within a few dozen iterations (or a second), and problems that are run
have at most 12 positions.

Usable as a module (Fuzzer) and as a script:

    python fuzz_api.py --seed 1 --seconds 60
    python fuzz_api.py --seed 1 --case 123 --trace -    # replay one case
"""

import argparse
import array
import copy
import ctypes
import faulthandler
import gc
import json
import math
import os
import pickle
import random
import sys
import tempfile
import time
import warnings

import vornik
from move_model import apply_move
from fuzz_buffers import BufferMaker
from fuzz_files import READERS, load_sources, mutate, odd_path

try:  # numpy scalars and arrays are accepted where Python numbers are
    import numpy as np
except ImportError:  # pragma: no cover - PyPy has no numpy here
    np = None


def _internal_failure_type():
    # A row too short for the symmetry test is the cheapest internal failure.
    try:
        vornik.Evaluation.tsp([[0.0, 1.0], []])
    except BaseException as exc:  # noqa: B036 - the class derives from BaseException
        return type(exc)
    raise AssertionError("expected an internal failure")


InternalFailure = _internal_failure_type()
IS_PYPY = sys.implementation.name == "pypy"


class HostileError(Exception):
    """Raised by the harness's own hostile objects."""


class HostileBase(BaseException):
    """Raised by hostile objects: not an Exception at all."""


class BadStrTypeError(TypeError):
    """A TypeError that cannot be shown: prefixing its message fails."""

    def __str__(self):
        raise HostileError("hostile __str__")


# Exceptions that hostile objects raise on purpose (a BadStrTypeError turns
# into the HostileError of its __str__ when the module adds its prefix).
HOSTILE = (HostileError, ZeroDivisionError, HostileBase, BadStrTypeError)
EXPECTED = (
    TypeError,
    OverflowError,
    ValueError,
    OSError,
    MemoryError,
    InternalFailure,
) + HOSTILE
# What a call whose arguments cannot be converted may raise: conversion runs
# before any native object is touched, so never the internal failure.
CONVERSION = (TypeError, OverflowError, ValueError, MemoryError) + HOSTILE

MAX_RUN_SIZE = 12  # largest problem the harness ever runs
MAX_ITERS = {"sd": 60, "tabu": 60, "vns": 60, "sa": 300, "ils": 30, "rts": 60, "ig": 30}
MAX_NODES = 20000  # criteria in one termination tree
I32_MAX = 2**31 - 1
INF = math.inf


class Finding(Exception):
    """A call broke the rule; carries the call's description."""


class CaseInterrupted(Exception):
    """A Ctrl-C ended a call: the case stops after checking its objects."""

    def __init__(self, call=None):
        super().__init__()
        self.call = call  # the call it ended


class Options:
    """Inputs and checks that once reached faults, since fixed. Each is on by
    default (a fault that comes back is a finding); one can be switched off
    (Options(fifo=False), --no-fifo) to keep a long run going while a fault
    that came back is being fixed:

    fifo            readers on a FIFO fed by a thread (a blocking read once
                    held the interpreter lock, so the feeding thread deadlocked)
    dev_zero        readers on /dev/zero (an endless line was buffered whole)
    known_crashes   ctypes arrays and datetime64/timedelta64 arrays and
                    scalars as buffers and numbers (both crashed the module)
    strict_pickles  every altered pickle must be refused (one whose change
                    landed on a value byte was accepted)
    strict_errors   the TSPLIB/QAPLIB readers' OSError carries errno and
                    filename for every path, "" included
    strict_best     a completed iterated local search ends on its best
                    state (state() == best_state())
    strict_benchmark  (threads mode) every benchmark run starts from the
                    reset state while other threads use its objects
    strict_first_run  (signals mode) a Ctrl-C within the first milliseconds
                    of a fresh process's first run is raised (it was often
                    lost; counted when off)
    strict_geo      every object restores from its own pickle (a GEO
                    evaluation of coordinates near 1e308 was accepted, its
                    coordinates overflowed to infinity in radians, and
                    restoring refused them)
    """

    NAMES = (
        "fifo",
        "dev_zero",
        "known_crashes",
        "strict_pickles",
        "strict_errors",
        "strict_best",
        "strict_benchmark",
        "strict_geo",
        "strict_first_run",
    )

    def __init__(self, **flags):
        for name in self.NAMES:
            setattr(self, name, bool(flags.pop(name, True)))
        if flags:
            raise TypeError(f"unknown options {sorted(flags)}")

    @classmethod
    def all_on(cls):
        return cls(**{name: True for name in cls.NAMES})

    @classmethod
    def all_off(cls):
        """The surface and checks of before the fixes (faults counted, not reported)."""
        return cls(**{name: False for name in cls.NAMES})

    def __repr__(self):
        on = [name for name in self.NAMES if getattr(self, name)]
        return f"Options({', '.join(on) or 'none'})"


# --------------------------------------------------------------------------
# Hostile objects. Their reprs never call the hostile methods.


class IntSub(int):
    pass


class FloatSub(float):
    pass


class StrSub(str):
    pass


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):
        return f"Index({self.value!r})"


class RaisingIndex:
    def __init__(self, exc=HostileError):
        self.exc = exc

    def __index__(self):
        if self.exc is ZeroDivisionError:
            return 1 // 0
        raise self.exc("hostile __index__")

    def __repr__(self):
        return f"RaisingIndex({self.exc.__name__})"


class WrongIndex:
    def __index__(self):
        return 1.5

    def __repr__(self):
        return "WrongIndex()"


class Float:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value

    def __repr__(self):
        return f"Float({self.value!r})"


class RaisingFloat:
    def __init__(self, exc=HostileError):
        self.exc = exc

    def __float__(self):
        raise self.exc("hostile __float__")

    def __repr__(self):
        return f"RaisingFloat({self.exc.__name__})"


class WrongFloat:
    def __float__(self):
        return "1.0"

    def __repr__(self):
        return "WrongFloat()"


class Truthy:
    """Not a bool, whatever its truth value says."""

    def __bool__(self):
        raise HostileError("hostile __bool__")

    def __repr__(self):
        return "Truthy()"


class Reentrant:
    """An integer (and float) that calls back into the module when converted."""

    def __init__(self, value, callback):
        self.value = value
        self.callback = callback

    def __index__(self):
        self.callback()
        return self.value

    def __float__(self):
        self.callback()
        return float(self.value)

    def __repr__(self):
        return f"Reentrant({self.value!r})"


class Seq:
    """A sequence through __getitem__ with a controllable __len__ and an
    optional failure at one item."""

    def __init__(self, items, length="ok", fail_at=None, exc=HostileError):
        self.items = list(items)
        self.length = length
        self.fail_at = fail_at
        self.exc = exc

    def __len__(self):
        if self.length == "ok":
            return len(self.items)
        if self.length == "raise":
            raise self.exc("hostile __len__")
        return self.length

    def __getitem__(self, k):
        if self.fail_at is not None and k == self.fail_at:
            if self.exc is ZeroDivisionError:
                return 1 // 0
            raise self.exc("hostile __getitem__")
        return self.items[k]

    def __repr__(self):
        return f"Seq(<{len(self.items)} items>, length={self.length!r}, fail_at={self.fail_at!r})"


class IterSeq(Seq):
    """A sequence whose own iterator fails midway."""

    def __iter__(self):
        for k, item in enumerate(self.items):
            if self.fail_at is not None and k == self.fail_at:
                raise self.exc("hostile __iter__")
            yield item
        if self.fail_at is not None and self.fail_at >= len(self.items):
            raise self.exc("hostile __iter__ at the end")


class NotSeq:
    """Iterable but not a sequence."""

    def __init__(self, items):
        self.items = list(items)

    def __iter__(self):
        return iter(self.items)

    def __repr__(self):
        return f"NotSeq(<{len(self.items)} items>)"


# --------------------------------------------------------------------------
# The harness's model of the objects it built.


class Reduced:
    """Pickles as a call of `func` on `data`: a stream around altered bytes."""

    def __init__(self, func, data):
        self.func, self.data = func, data

    def __reduce__(self):
        return (self.func, (self.data,))


class Rec:
    __slots__ = ("obj", "name")

    def __repr__(self):
        return self.name


class MoveRec(Rec):
    __slots__ = ("multi",)


class EvalRec(Rec):
    # exact: integer data whose values and deltas add up without rounding;
    # kind: the constructor's name (None for the file readers)
    __slots__ = ("size", "exact", "kind")

    def __init__(self):
        self.kind = None


class ProblemRec(Rec):
    __slots__ = ("size", "multi", "broken", "ev")


class TermRec(Rec):
    __slots__ = ("desc", "nodes")


class CoolRec(Rec):
    __slots__ = ()


class IterRec(Rec):
    __slots__ = ("its",)


class SearchRec(Rec):
    __slots__ = ("kind", "its", "problems", "terms", "broken")


def desc_nodes(desc):
    if desc[0] in ("and", "or"):
        return 1 + sum(desc_nodes(m) for m in desc[1])
    return 1


def _cost(b):
    return b[0] * 0.01 + b[1]


def running_bound(desc):
    """(iterations, seconds): keep_running is false once the run has made
    that many iterations and that much time has passed; INF when never."""
    tag = desc[0]
    if tag == "maxit":
        return (desc[1], 0)
    if tag == "maxsec":
        return (0, desc[1])
    if tag == "and":  # false as soon as one member is
        return min((running_bound(m) for m in desc[1]), key=_cost, default=(INF, INF))
    if tag == "or":  # false once every member is
        k, s = 0, 0
        for m in desc[1]:
            b = running_bound(m)
            k, s = max(k, b[0]), max(s, b[1])
        return (k, s)
    return (INF, INF)  # always_true, min_temp, must_improve, no_improve


def temperature_stops(desc):
    """True when check_variable answers false at every temperature."""
    tag = desc[0]
    if tag == "mintemp":
        return desc[1] == I32_MAX
    if tag == "and":
        return any(temperature_stops(m) for m in desc[1])
    if tag == "or":
        return all(temperature_stops(m) for m in desc[1])
    return False


def bound(desc, kind, its):
    """(iterations, seconds) after which a run of this search ends at the
    latest; INF when nothing is known to end it."""
    k, s = running_bound(desc)
    if kind == "sa":
        if its == 0 and k > 0:
            k = INF  # annealing that tries no move never counts an iteration
        if temperature_stops(desc) and _cost((its, 0)) < _cost((k, s)):
            k, s = its, 0  # ends after its first level
    return (k, s)


def term_ok(desc, kind, its, problem, max_seconds=0):
    if problem.broken is True:
        return True
    if problem.size is None or problem.size > MAX_RUN_SIZE:
        return False
    if problem.multi and (kind in ("sd", "tabu", "ils") or (kind == "sa" and its > 0)):
        return True  # the first draw or enumeration fails
    if kind in ("sd", "vns") and problem.size <= 4:
        return True  # strict descent on at most 24 states
    k, s = bound(desc, kind, its)
    return k <= MAX_ITERS[kind] and s <= max_seconds


def iteration_limit(descs, kind, its):
    """Most iterations a run can report, or None when time may end it."""
    worst = 0
    for d in descs:
        k, s = bound(d, kind, its)
        if s > 0 or k == INF:
            return None
        worst = max(worst, k)
    return worst


# --------------------------------------------------------------------------
# Data files for the readers, written once per harness.


def _write(path, text, mode="w"):
    with open(path, mode) as f:
        f.write(text)


def not_a_permutation(result, size):
    """What is wrong with a state read back, or None."""
    if any(type(x) is not int for x in result):
        return f"state holds a non-int: {describe(result)}"
    if sorted(result) != list(range(len(result))):
        return f"state {describe(result)} is not a permutation"
    if size is not None and len(result) != size:
        return f"state has {len(result)} entries, the problem has size {size}"
    return None


def make_corpus(directory, rnd):
    """Reader inputs: (path, reader it is written for or None, size of the
    evaluation that reader builds from it or None)."""
    files = []

    def add(name, content, reader, size, binary=False):
        path = os.path.join(directory, name)
        _write(path, content, "wb" if binary else "w")
        files.append((path, reader, size))

    dist, coord, dms = "tsp_from_dist_matrix", "tsp_from_coord2d", "tsp_from_dms"
    for n in (1, 2, 3, 5, 8, 12):
        rows = []
        for p in range(n):
            rows.append(" ".join("0" if p == q else str(rnd.randint(1, 30)) for q in range(n)))
        add(f"dist{n}.txt", "\n".join(rows) + "\n", dist, n)
        pts = [(rnd.uniform(-50, 50), rnd.uniform(-50, 50)) for _ in range(n)]
        add(f"coord{n}.txt", "\n".join(f"{x} {y}" for x, y in pts) + "\n", coord, n)
        lines = []
        for _ in range(n):
            lines.append(
                f"{rnd.randint(0, 89)} {rnd.randint(0, 59)} {rnd.randint(0, 59)} {rnd.choice('NS')} "
                f"{rnd.randint(0, 179)} {rnd.randint(0, 59)} {rnd.randint(0, 59)} {rnd.choice('EW')}"
            )
        add(f"dms{n}.txt", "\n".join(lines) + "\n", dms, n)
    add("dist_crlf.txt", "0 1\r\n1 0\r\n", dist, 2)
    add("dist_comment.txt", "# a remark\n0 5 # five\n5 0\n", dist, 2)
    add("dist_notsquare.txt", "0 1 2\n", dist, None)
    add("dist_diagonal.txt", "1 2\n3 4\n", dist, None)
    add("dist_specials.txt", "0 inf\nnan 0\n", dist, 2)
    add("dist_huge_numbers.txt", "0 1e400\n-1e400 0\n", dist, 2)
    add("dist_long_line.txt", " ".join("0" for _ in range(1600)) + "\n", dist, 40)
    add("coord_empty.txt", "", coord, 0)
    add("coord_comments.txt", "# nothing\n# here\n", coord, 0)
    add("coord_odd.txt", "0 0\n3 4\n7\n", coord, 2)
    add("coord40.txt", "\n".join(f"{k} {k * k % 17}" for k in range(40)) + "\n", coord, 40)
    add("dms_short.txt", "1 2 3 N 4 5 6\n", dms, None)
    add("dms_blank.txt", "0 0 0 N 0 0 0 E\n\n0 0 0 N 1 0 0 E\n", dms, None)
    add("dms_words.txt", "0 0 0 North 0 0 0 East extra tokens\n", dms, 1)
    add("comma.txt", "1,5 2\n", None, None)
    add("garbage.txt", "zero one\ntwo three\n", None, None)
    add("binary.bin", bytes(range(256)) * 4, None, None, binary=True)
    add("latin1.txt", "0 1\n1 0 \xe9\n".encode("latin-1"), None, None, binary=True)
    add("nul.txt", b"0 1\x00\n1 0\n", None, None, binary=True)
    tsplib, qaplib = "tsp_from_tsplib", "qap_from_qaplib"

    def tsp_file(name, n, header, section, reader=tsplib, size=None, end="EOF\n"):
        add(name, f"NAME: {name}\nTYPE: TSP\nDIMENSION: {n}\n{header}{section}{end}", reader, size)

    def coords(n, dims=2, lo=-50, hi=50, geo=False):
        lines = []
        for k in range(n):
            if geo:  # DDD.MM: whole degrees, then minutes below 60
                xs = [f"{rnd.randint(-89, 89)}.{rnd.randint(0, 59):02d}" for _ in range(dims)]
            else:
                xs = [str(rnd.randint(lo, hi)) for _ in range(dims)]
            lines.append(f"{k + 1} " + " ".join(xs))
        return "NODE_COORD_SECTION\n" + "\n".join(lines) + "\n"

    for n in (1, 2, 5, 9):
        tsp_file(f"euc{n}.tsp", n, "EDGE_WEIGHT_TYPE : EUC_2D\n", coords(n), size=n)
    for kind in ("CEIL_2D", "ATT", "MAN_2D", "MAX_2D"):
        tsp_file(
            f"{kind.lower()}.tsp", 6, f"EDGE_WEIGHT_TYPE:{kind}\n", coords(6, lo=0, hi=999), size=6
        )
    tsp_file("geo.tsp", 7, "EDGE_WEIGHT_TYPE: GEO\n", coords(7, geo=True), size=7)
    tsp_file("euc3d.tsp", 4, "EDGE_WEIGHT_TYPE: EUC_3D\n", coords(4, dims=3), size=4)
    tsp_file("no_eof.tsp", 3, "EDGE_WEIGHT_TYPE: EUC_2D\n", coords(3), size=3, end="")
    tsp_file(
        "display.tsp",
        3,
        "EDGE_WEIGHT_TYPE: EXPLICIT\nEDGE_WEIGHT_FORMAT: UPPER_ROW\n",
        "EDGE_WEIGHT_SECTION\n 4 5\n 6\nDISPLAY_DATA_SECTION\n1 0 0\n2 1 1\n3 2 0\n",
        size=3,
    )
    full = "\n".join(
        " ".join("9999" if p == q else str(rnd.randint(1, 40)) for q in range(5)) for p in range(5)
    )
    add(
        "full.atsp",
        f"NAME: full\nTYPE: ATSP\nDIMENSION: 5\nEDGE_WEIGHT_TYPE: EXPLICIT\n"
        f"EDGE_WEIGHT_FORMAT: FULL_MATRIX\nEDGE_WEIGHT_SECTION\n{full}\nEOF\n",
        tsplib,
        5,
    )
    # the lower triangle with its diagonal, wrapped three numbers to a line
    cells = " ".join(
        "0" if q == p else str(rnd.randint(1, 40)) for p in range(5) for q in range(p + 1)
    )
    wrapped = "\n".join(" ".join(cells.split()[k : k + 3]) for k in range(0, 15, 3))
    tsp_file(
        "lower_diag.tsp",
        5,
        "EDGE_WEIGHT_TYPE: EXPLICIT\nEDGE_WEIGHT_FORMAT: LOWER_DIAG_ROW\n",
        f"EDGE_WEIGHT_SECTION\n{wrapped}\n",
        size=5,
    )
    for name, n, header, section in [
        ("no_dimension.tsp", None, "EDGE_WEIGHT_TYPE: EUC_2D\n", coords(3)),
        ("unknown_type.tsp", 3, "EDGE_WEIGHT_TYPE: XRAY1\n", coords(3)),
        ("short_section.tsp", 5, "EDGE_WEIGHT_TYPE: EUC_2D\n", coords(3)),
        ("bad_token.tsp", 2, "EDGE_WEIGHT_TYPE: EUC_2D\n", "NODE_COORD_SECTION\n1 0 0\n2 1o5 3\n"),
        ("negative_dimension.tsp", -3, "EDGE_WEIGHT_TYPE: EUC_2D\n", coords(2)),
        (
            "huge_dimension.tsp",
            4_000_000_000,
            "EDGE_WEIGHT_TYPE: EXPLICIT\nEDGE_WEIGHT_FORMAT: FULL_MATRIX\n",
            "EDGE_WEIGHT_SECTION\n0 1\n1 0\n",
        ),
        ("no_format.tsp", 2, "EDGE_WEIGHT_TYPE: EXPLICIT\n", "EDGE_WEIGHT_SECTION\n0 1\n1 0\n"),
        (
            "nan_coord.tsp",
            2,
            "EDGE_WEIGHT_TYPE: EUC_2D\n",
            "NODE_COORD_SECTION\n1 nan 0\n2 inf 1\n",
        ),
    ]:
        add(
            name,
            f"NAME: x\nTYPE: TSP\n"
            + (f"DIMENSION: {n}\n" if n is not None else "")
            + header
            + section,
            tsplib,
            None,
        )

    def qap_file(name, n, cells, size):
        add(name, f"{n}\n\n" + cells, qaplib, size)

    for n in (1, 3, 6):
        a = "\n".join(" ".join(str(rnd.randint(0, 9)) for _ in range(n)) for _ in range(n))
        b = "\n".join(" ".join(str(rnd.randint(0, 9)) for _ in range(n)) for _ in range(n))
        qap_file(f"qap{n}.dat", n, f"{a}\n\n{b}\n", n)
    qap_file("qap_wrapped.dat", 3, "1 2\n3 4 5 6\n7 8 9\n\n9 8 7 6\n5\n4 3 2 1\n", 3)
    qap_file("qap_short.dat", 3, "1 2 3\n4 5 6\n", None)
    qap_file("qap_extra.dat", 1, "1\n2\n3\n", None)
    qap_file("qap_negative.dat", -2, "1 2 3 4\n", None)
    qap_file("qap_huge.dat", 3_000_000_000, "1 2\n", None)
    qap_file("qap_word.dat", 2, "1 2 three 4\n1 2 3 4\n", None)
    add("qap_empty.dat", "", qaplib, None)

    # random token soup, meant for no reader in particular (at most 60
    # tokens, so even the coordinate reader builds a small matrix)
    tokens = [
        "0",
        "1",
        "-2.5",
        ".5",
        "5.",
        "1e3",
        "inf",
        "nan",
        "#",
        "x",
        "\t",
        " ",
        "\n",
        "N",
        "S",
        "W",
        "E",
    ]
    for k in range(4):
        add(
            f"soup{k}.txt",
            " ".join(rnd.choice(tokens) for _ in range(rnd.randint(0, 60))),
            None,
            None,
        )
    return files


# --------------------------------------------------------------------------


def describe(value, names=None, depth=0):
    """A short, safe description of an argument."""
    if names is not None and id(value) in names:
        return names[id(value)]
    if isinstance(value, (list, tuple)):
        if len(value) > 6 or depth > 1:
            return f"{type(value).__name__}[{len(value)}]"
        inner = ", ".join(describe(v, names, depth + 1) for v in value)
        return f"[{inner}]" if isinstance(value, list) else f"({inner},)"
    if isinstance(value, (bytes, str)) and len(value) > 60:
        return f"{type(value).__name__}[{len(value)}]"
    try:
        text = repr(value)
    except KeyboardInterrupt:
        raise
    except BaseException:  # noqa: B036 - a report must not fail on a hostile repr
        text = f"<{type(value).__name__}>"
    return text if len(text) <= 80 else text[:77] + "..."


class Call:
    """One call: the function, its parameters and the arguments chosen."""

    def __init__(self, qualname, func, params, values, names=None):
        self.qualname = qualname
        self.func = func
        self.params = params  # [(name, optional)] in order
        self.values = values  # {name: (value, valid)}; missing = omitted
        self.names = names
        self.args = ()
        self.kwargs = {}
        self.shape_error = False
        self.kwonly = ()

    def validity(self):
        """True: every argument converts; False: one cannot; None: unknown."""
        state = True
        optional = {name for name, opt in self.params if opt}
        for name, (value, valid) in self.values.items():
            if value is None and name in optional:
                continue  # None means omitted
            if valid is False:
                return False
            if valid is None:
                state = None
        return state

    def method(self):
        """The method's name with the receiver's class in place of its name."""
        head, _, tail = self.qualname.partition(".")
        owner = {
            "p": "Problem",
            "sd": "LocalSearch",
            "sa": "LocalSearch",
            "tabu": "LocalSearch",
            "vns": "LocalSearch",
        }
        owner["ils"] = owner["rts"] = owner["ig"] = "LocalSearch"
        owner.update({k: "Evaluation" for k in ("emp", "tsp", "qap", "file", "read")})
        # (a restored copy's name ends in "c", and copies of copies in more)
        return f"{owner.get(head.rstrip('0123456789c'), head)}.{tail}" if tail else head

    def __str__(self):
        parts = [describe(a, self.names) for a in self.args]
        parts += [f"{k}={describe(v, self.names)}" for k, v in self.kwargs.items()]
        return f"{self.qualname}({', '.join(parts)})"


def merge_validity(states):
    result = True
    for s in states:
        if s is False:
            return False
        if s is None:
            result = None
    return result


class Fuzzer:
    """Runs cases; each case is reproducible from (seed, case number), up to
    the moves of unseeded move types and the draws of annealing."""

    def __init__(self, seed, trace=None, max_findings=20, corpus_dir=None, options=None):
        self.seed = seed
        self.options = options if options is not None else Options()
        # set by the signals mode (fuzz_modes.SignalWatch): told when each
        # call into the module starts and ends
        self.signals = None
        self.trace = trace
        self.max_findings = max_findings
        self.calls = 0
        self.cases = 0
        self.outcomes = {}
        self.methods = {}
        self.findings = []
        self.current_case = None
        self._tmp = None
        if corpus_dir is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="vornik-fuzz-")
            corpus_dir = self._tmp.name
        self.corpus_dir = corpus_dir
        self.files = make_corpus(corpus_dir, random.Random(seed))
        self.sources = load_sources()

    def close(self):
        if self._tmp is not None:
            self._tmp.cleanup()
            self._tmp = None

    def run(self, cases=None, seconds=None, start=0, progress=None, case_timeout=None):
        """Runs cases from `start` until `cases` are done or `seconds` passed."""
        deadline = None if seconds is None else time.monotonic() + seconds
        case = start
        saved_hook = getattr(sys, "unraisablehook", None)

        def unraisable(info):
            # an error the interpreter could only print (a buffer released
            # late, an exception in a destructor) is a finding too
            self.findings.append(
                {
                    "seed": self.seed,
                    "case": self.current_case,
                    "call": repr(info.object)[:200],
                    "problem": f"unraisable {info.exc_type.__name__}: {info.exc_value}",
                }
            )

        with warnings.catch_warnings(), QuietStdout():
            warnings.simplefilter("ignore")
            if saved_hook is not None:
                sys.unraisablehook = unraisable
            try:
                while cases is None or case < start + cases:
                    if deadline is not None and time.monotonic() >= deadline:
                        break
                    if len(self.findings) >= self.max_findings:
                        break
                    if progress is not None:
                        progress(case)
                    if case_timeout:
                        faulthandler.dump_traceback_later(case_timeout, exit=True)
                    self.run_case(case)
                    case += 1
            finally:
                if case_timeout:
                    faulthandler.cancel_dump_traceback_later()
                if saved_hook is not None:
                    sys.unraisablehook = saved_hook
        return self

    def run_case(self, case):
        self.current_case = case
        world = World(self, random.Random(self.seed * 1_000_003 + case), case)
        try:
            world.play()
        finally:
            world.teardown()
        self.cases += 1

    def note(self, outcome, method=None):
        self.outcomes[outcome] = self.outcomes.get(outcome, 0) + 1
        if method is not None:
            per = self.methods.setdefault(method, {})
            per[outcome] = per.get(outcome, 0) + 1

    def summary(self):
        return {
            "seed": self.seed,
            "cases": self.cases,
            "calls": self.calls,
            "outcomes": dict(sorted(self.outcomes.items())),
            "methods": {k: dict(sorted(v.items())) for k, v in sorted(self.methods.items())},
            "findings": self.findings,
        }


class QuietStdout:
    """benchmark writes a line to the process's standard output on every
    call; it goes to /dev/null while cases run."""

    def __enter__(self):
        sys.stdout.flush()
        self.saved = os.dup(1)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.close(null)
        return self

    def __exit__(self, *exc):
        os.dup2(self.saved, 1)
        os.close(self.saved)


ALL_CLASSES = (
    vornik.LocalSearch,
    vornik.Problem,
    vornik.Termination,
    vornik.IterationsPerTemp,
    vornik.Cooling,
    vornik.Evaluation,
    vornik.MoveType,
)


class World:
    """One case: pools of objects and a random walk of calls over them."""

    def __init__(self, fuzzer, rng, case):
        self.f = fuzzer
        self.rng = rng
        self.case = case
        self.count = 0
        self.names = {}
        self.moves, self.evals, self.problems = [], [], []
        self.terms, self.cools, self.iters, self.searches = [], [], [], []
        self.p_bad = rng.choice([0.0, 0.05, 0.1, 0.2])
        self.p_shape = rng.choice([0.0, 0.03, 0.08])
        self.opt = fuzzer.options
        self.buffers = BufferMaker(rng, self.opt.known_crashes)
        self.p_buffer = rng.choice([0.0, 0.1, 0.3])
        # set when a buffer argument may hold another count of numbers
        # than the items it was made from
        self.shape_changed = False
        self.callback_ran = False  # a harness callback ran inside the last call
        # No run is limited by time alone: a one-second annealing run on a
        # flat objective logs millions of rows, and converting them takes
        # seconds (tens of seconds under PyPy).
        self.max_seconds = 0
        if fuzzer.signals is not None:
            self.max_seconds = 1  # runs that only a signal or their second ends

    def pools(self):
        return [
            self.moves,
            self.evals,
            self.problems,
            self.terms,
            self.cools,
            self.iters,
            self.searches,
        ]

    def chance(self, p):
        return self.rng.random() < p

    def new_rec(self, cls, obj, prefix):
        rec = cls()
        rec.obj = obj
        self.count += 1
        rec.name = f"{prefix}{self.count}"
        self.names[id(obj)] = rec.name
        if self.f.trace is not None:
            self.f.trace.write(f"    = {rec.name}\n")
        return rec

    def pick(self, pool):
        live = [r for r in pool if r.obj is not None]
        return self.rng.choice(live) if live else None

    def call(self, qualname, func, params=(), values=None, kwonly=()):
        call = Call(qualname, func, list(params), dict(values or {}), self.names)
        call.kwonly = tuple(kwonly)
        return call

    # ---- the walk

    def play(self):
        try:
            self.walk()
        except CaseInterrupted as exc:
            # a Ctrl-C that came as the call failed hides the failure (it is
            # the interrupt's __context__), and the failure may have broken
            # what the call held
            failed = exc.__cause__ is not None and exc.__cause__.__context__ is not None
            if not failed and IS_PYPY and exc.call is not None:
                # PyPy may run the handler as a call into the module returns
                # its failure, and then drops that failure (no __context__):
                # what the call held may be broken, unseen
                unseen = self.maybe_broken_by(exc.call)
            else:
                unseen = ()
            # (nor can the model follow what a callback of the harness did
            # when the interrupt cut it short)
            self.check_usable(strict=not failed and not self.callback_ran, unseen=unseen)

    def walk(self):
        rng = self.rng
        for op, count in (
            (self.op_move_type, 3),
            (self.op_evaluation, 3),
            (self.op_termination, 4),
            (self.op_cooling, 1),
            (self.op_iter_temp, 1),
            (self.op_problem, 3),
            (self.op_search, 3),
        ):
            for _ in range(rng.randint(1, count)):
                op()
        ops = [
            (self.op_move_type, 6),
            (self.op_evaluation, 8),
            (self.op_evaluation_from_file, 2),
            (self.op_reader, 3),
            (self.op_greedy_tour, 2),
            (self.op_packing, 2),
            (self.op_problem, 6),
            (self.op_termination, 8),
            (self.op_cooling, 2),
            (self.op_iter_temp, 2),
            (self.op_search, 8),
            (self.op_problem_method, 12),
            (self.op_run, 14),
            (self.op_search_method, 10),
            (self.op_benchmark, 6),
            (self.op_foreign_receiver, 2),
            (self.op_object_model, 1),
            (self.op_break_something, 2),
            (self.op_delete, 4),
            (self.op_pickle, 5),
        ]
        funcs = [f for f, _ in ops]
        weights = [w for _, w in ops]
        for _ in range(rng.randint(20, 60)):
            rng.choices(funcs, weights)[0]()
            if len(self.f.findings) >= self.f.max_findings:
                break

    def maybe_broken_by(self, call):
        """Marks what a call may have locked (its receiver, its arguments,
        the lists and sequences of them, the problems of the searches among them) as maybe
        broken; returns their records."""
        held, marked = set(), []

        def add(value, depth=0):
            held.add(id(value))
            if depth < 2 and isinstance(value, (list, tuple, Seq, NotSeq)):
                for item in value if isinstance(value, (list, tuple)) else value.items:
                    add(item, depth + 1)

        add(getattr(call.func, "__self__", None))
        for value in list(call.args) + list(call.kwargs.values()):
            add(value)
        for rec in self.searches:
            if rec.obj is not None and id(rec.obj) in held:
                for q in rec.problems:
                    if q.broken is False:
                        q.broken = None
                        marked.append(q)
        for rec in self.problems + self.searches:
            if rec.obj is not None and id(rec.obj) in held and rec.broken is False:
                rec.broken = None
                marked.append(rec)
        return marked

    def check_usable(self, strict=True, unseen=()):
        """After a Ctrl-C ended a call: every object answers, nothing that
        was sound is broken. unseen: the records maybe_broken_by marked;
        counts the cases where one of them was broken."""
        dropped = False
        if not strict:
            for rec in self.problems + self.searches:
                if rec.broken is False:
                    rec.broken = None
        for rec in self.problems:
            if rec.obj is None:
                continue
            self.f.calls += 2
            try:
                state = rec.obj.state()
                rec.obj.best_state()
            except EXPECTED as exc:
                if rec.broken is False:
                    self.finding(f"{rec.name}.state() after Ctrl-C", f"raised {exc!r}")
                dropped = dropped or (rec in unseen and isinstance(exc, InternalFailure))
                continue
            problem = not_a_permutation(state, rec.size)
            if problem and rec.broken is False:
                self.finding(f"{rec.name}.state() after Ctrl-C", problem)
        for rec in self.searches:
            if rec.obj is None:
                continue
            self.f.calls += 1
            try:
                rec.obj.set_termination(vornik.Termination.max_iterations(0))
            except EXPECTED as exc:
                if rec.broken is False:
                    self.finding(f"{rec.name}.set_termination() after Ctrl-C", f"raised {exc!r}")
                dropped = dropped or (rec in unseen and isinstance(exc, InternalFailure))
        if dropped:
            self.f.note("signals: failure dropped by the interpreter (PyPy)")

    def teardown(self):
        pools = self.pools()
        self.rng.shuffle(pools)
        for pool in pools:
            for rec in pool:
                rec.obj = None
            pool.clear()
        if self.chance(0.1):
            gc.collect()

    # ---- invoking and judging

    def invoke(
        self, call, expect_type=None, check=None, receiver=None, must_succeed=False, must_fail=None
    ):
        """Shapes the call, makes it and judges the outcome. Returns (True,
        result) or (False, exception)."""
        self.shape(call)
        self.f.calls += 1
        if self.f.trace is not None:
            self.f.trace.write(f"case {self.case} call {self.f.calls}: {call}\n")
            self.f.trace.flush()
        started = time.monotonic()
        watch = self.f.signals
        if watch is None:
            try:
                result = call.func(*call.args, **call.kwargs)
                ok = True
            except KeyboardInterrupt:
                raise
            except (
                BaseException
            ) as exc:  # noqa: B036 - the internal failure derives from BaseException
                ok, result = False, exc
        else:
            self.callback_ran = False
            ok, result, problem = watch.call(call.func, call.args, call.kwargs)
            if problem:
                self.finding(call, problem)
            if not ok and isinstance(result, KeyboardInterrupt):
                self.traced("KeyboardInterrupt", started)
                self.f.note("KeyboardInterrupt", call.method())
                raise CaseInterrupted(call) from result
        if not ok:
            exc = result
            self.traced(f"{type(exc).__name__}: {describe(str(exc))}", started)
            self.f.note(type(exc).__name__, call.method())
            self.judge_failure(call, exc, receiver, must_succeed, must_fail)
            return False, exc
        self.traced("ok", started)
        self.f.note("ok", call.method())
        self.judge_success(call, result, expect_type, check, receiver, must_fail)
        return True, result

    def traced(self, outcome, started):
        if self.f.trace is not None:
            self.f.trace.write(f"    -> {outcome} ({time.monotonic() - started:.3f} s)\n")
            self.f.trace.flush()

    def shape(self, call):
        """Spreads the chosen values over positional and keyword arguments,
        sometimes in a wrong shape."""
        rng = self.rng
        names = [name for name, _ in call.params]
        # positional arguments are a prefix of the parameters given
        prefix = 0
        while (
            prefix < len(names)
            and names[prefix] in call.values
            and names[prefix] not in call.kwonly
        ):
            prefix += 1
        split = rng.randint(0, prefix)
        args = [call.values[n][0] for n in names[:split]]
        kw_items = [(n, call.values[n][0]) for n in names[split:] if n in call.values]
        rng.shuffle(kw_items)
        kwargs = dict(kw_items)
        if self.chance(self.p_shape):
            call.shape_error = True
            required = [n for n, opt in call.params if not opt]
            mode = rng.choice(["extra", "unknown", "duplicate", "missing"])
            if mode == "duplicate" and not args:
                mode = "unknown"
            if mode == "missing" and not required:
                mode = "extra"
            if mode == "extra":
                args = [call.values.get(n, (None,))[0] for n in names] + [
                    rng.choice([1, None, "x"])
                ]
                kwargs = {}
            elif mode == "unknown":
                base = rng.choice(names) if names else "x"
                bogus = rng.choice(
                    ["bogus", base.upper(), base + "\x00", base + "\x00junk", "self", "\udc80"]
                )
                if bogus in names:
                    bogus = "bogus"
                kwargs[bogus] = 1
            elif mode == "duplicate":
                kwargs[names[rng.randrange(len(args))]] = args[0]
            else:
                gone = rng.choice(required)
                if gone in kwargs:
                    del kwargs[gone]
                elif gone in names[: len(args)]:
                    cut = names.index(gone)
                    for n in names[cut + 1 : len(args)]:
                        kwargs[n] = call.values[n][0]
                    args = args[:cut]
                else:
                    call.shape_error = False  # was never given: nothing to drop
        call.args = tuple(args)
        call.kwargs = kwargs

    def finding(self, call, text):
        record = {"seed": self.f.seed, "case": self.case, "call": str(call), "problem": text}
        self.f.findings.append(record)
        if self.f.trace is not None:
            self.f.trace.write(f"FINDING: {record}\n")
            self.f.trace.flush()

    def judge_failure(self, call, exc, receiver, must_succeed, must_fail):
        name = f"{type(exc).__name__}: {exc}"
        if not isinstance(exc, EXPECTED):
            self.finding(call, f"raised {name}")
            return
        if call.shape_error:
            if not isinstance(exc, TypeError):
                self.finding(call, f"wrongly shaped call raised {name}, not TypeError")
            return
        validity = call.validity()
        if validity is False:
            if not isinstance(exc, CONVERSION):
                self.finding(call, f"argument that cannot convert gave {name}")
            return
        if validity is True:
            if isinstance(exc, (TypeError, OverflowError)):
                self.finding(call, f"valid arguments refused with {name}")
            elif must_succeed and (receiver is None or receiver.broken is False):
                # (a reentrant argument may have broken the receiver meanwhile)
                self.finding(call, f"call that cannot fail raised {name}")
            elif (
                receiver is not None
                and getattr(receiver, "broken", False) is True
                and not isinstance(exc, InternalFailure)
            ):
                self.finding(call, f"broken receiver raised {name}")
            elif must_fail is not None and not isinstance(exc, must_fail):
                self.finding(call, f"raised {name}, expected {must_fail.__name__}")

    def judge_success(self, call, result, expect_type, check, receiver, must_fail):
        if call.shape_error:
            self.finding(call, "wrongly shaped call succeeded")
            return
        validity = call.validity()
        if validity is False:
            self.finding(
                call, f"argument that cannot convert was accepted (result {describe(result)})"
            )
            return
        if validity is True and receiver is not None and getattr(receiver, "broken", False) is True:
            self.finding(call, "broken receiver accepted the call")
        if validity is True and must_fail is not None:
            self.finding(call, f"succeeded, expected {must_fail.__name__}")
        if expect_type is not None and type(result) is not expect_type:
            self.finding(call, f"returned {type(result).__name__}, expected {expect_type.__name__}")
            return
        if check is not None:
            problem = check(result)
            if problem:
                self.finding(call, problem)

    # ---- values: each generator returns (value, valid), valid being True
    # (converts), False (cannot convert) or None (either)

    def scalar_junk(self):
        """Not a number, not a bool, not a sequence of anything useful."""
        other = self.pick(self.moves) or self.pick(self.terms)
        return self.rng.choice(
            [
                None,
                "3",
                "",
                b"3",
                bytearray(b"\x01"),
                object(),
                complex(1, 2),
                Ellipsis,
                [],
                {},
                vornik.Problem,
                len,
                ctypes.c_double(1.0),
            ]
            + ([other.obj] if other is not None else [])
            # dates, durations and raw records are not numbers, whatever
            # their __float__ or buffer says
            + (
                [
                    np.timedelta64(3, "ns"),
                    np.datetime64(0, "s"),
                    np.datetime64("NaT"),
                    np.zeros(1, "V4")[0],
                ]
                if np is not None
                else []
            )
        )

    def v_bool(self):
        rng = self.rng
        if self.chance(self.p_bad):
            choice = rng.randrange(10)
            if choice == 0 and np is not None:
                return np.bool_(rng.random() < 0.5), True
            if choice == 1:
                return self.scalar_junk(), False
            return (
                rng.choice([0, 1, 1.0, "True", Truthy(), IntSub(1), Index(1), None, [True]]),
                False,
            )
        return rng.random() < 0.5, True

    def v_f64(self, good):
        rng = self.rng
        if self.chance(self.p_bad):
            choice = rng.randrange(5)
            if choice == 0:
                odd = [
                    float("nan"),
                    float("inf"),
                    -float("inf"),
                    -0.0,
                    1e308,
                    5e-324,
                    2**53 + 1,
                    3,
                    True,
                ]
                odd += [
                    IntSub(2),
                    FloatSub(0.9),
                    Float(0.7),
                    Index(2),
                    Float(float("nan")),
                    2**1023,
                ]
                return rng.choice(odd), True
            if choice == 1 and np is not None:
                return rng.choice([np.float64(0.5), np.float32(-1.5), np.int64(3)]), True
            if choice == 2:
                return self.scalar_junk(), False
            if choice == 3:
                return self.reentrant(good), True
            bad = [
                2**1024,
                -(2**1024),
                "1.5",
                None,
                RaisingFloat(),
                RaisingFloat(ZeroDivisionError),
            ]
            bad += [RaisingFloat(HostileBase), RaisingFloat(BadStrTypeError)]
            bad += [WrongFloat(), RaisingIndex(), Index(2**1024), [1.0]]
            return rng.choice(bad), False
        return good, True

    def v_int(self, good, lo, hi):
        """An integer parameter accepting lo..hi; `good` is the sane value."""
        rng = self.rng
        if self.chance(self.p_bad):
            r = rng.random()
            if r < 0.25:
                return self.scalar_junk(), False
            if r < 0.35:
                return self.reentrant(good), True
            if r < 0.5:
                bad = [
                    RaisingIndex(),
                    RaisingIndex(ZeroDivisionError),
                    RaisingIndex(HostileBase),
                    RaisingIndex(BadStrTypeError),
                ]
                bad += [WrongIndex(), Float(3.0), 3.0, FloatSub(3.0)]
                return rng.choice(bad), False
            if np is not None and r < 0.55:
                v = rng.choice([0, 1, 5, -1])
                return np.int64(v), lo <= v <= hi
            edges = [0, 1, 7, -1, 2**31 - 1, 2**31, -(2**31), -(2**31) - 1, 2**32 - 1, 2**32]
            edges += [2**63, 2**64 - 1, 2**64, 2**128, -(2**63), 10**100]
            v = rng.choice(edges)
            ok = lo <= v <= hi
            wrap = rng.randrange(4)
            if wrap == 1:
                v = IntSub(v)
            elif wrap == 2:
                v = Index(v)
            elif wrap == 3 and v in (0, 1):
                v = bool(v)
            return v, ok
        return good, True

    def v_u64(self, good):
        return self.v_int(good, 0, 2**64 - 1)

    def v_index(self, good):
        return self.v_int(good, 0, 2**32 - 1)

    def v_i32(self, good):
        return self.v_int(good, -(2**31), I32_MAX)

    def reentrant(self, value):
        """A value whose conversion calls back into the module. The callback
        only does things the model does not track."""
        rng = self.rng
        choice = rng.randrange(5)
        problem = self.pick(self.problems)
        term = self.pick(self.terms)
        problem_obj = problem.obj if problem is not None and (problem.size or 0) <= 200 else None
        term_obj = term.obj if term is not None else None

        def callback():
            self.callback_ran = True
            try:
                if choice == 0 and problem_obj is not None:
                    problem_obj.eval()
                elif choice == 1 and problem_obj is not None:
                    problem_obj.reset()
                elif choice == 2 and term_obj is not None:
                    vornik.Termination.multi_crit_and([term_obj, term_obj])
                elif choice == 3:
                    vornik.benchmark([], [])
                else:
                    gc.collect()
            except KeyboardInterrupt:
                raise
            except InternalFailure:
                if choice in (0, 1):
                    problem.broken = True
            except (
                BaseException
            ):  # noqa: B036 - whatever the inner call raised, the outer one goes on
                pass

        return Reentrant(value, callback)

    def container(self, items, kind):
        """Valid items in one of many sequence types; all convert."""
        rng = self.rng
        choice = rng.randrange(12)
        if choice == 4:
            return tuple(items)
        if choice == 5:
            return Seq(items, length=rng.choice(["ok", 0, 3, 10**5]))
        if choice == 6:
            return IterSeq(items)
        if choice == 7 and kind == "f64" and all(type(x) is float for x in items):
            if rng.random() < 0.5:
                return array.array("d", items)
            return (ctypes.c_double * len(items))(*items)  # a buffer without strides
        if (
            choice == 8
            and kind in ("f64", "u64")
            and all(
                type(x) in (int, float) and x == x and 0 <= x < 256 and int(x) == x for x in items
            )
        ):
            return bytes(int(x) for x in items)
        if (
            choice == 9
            and np is not None
            and kind == "f64"
            and all(type(x) is float for x in items)
        ):
            return np.array(items, dtype=float)
        if choice == 10:
            # a __len__ that lies: only a hint for reserving room
            return Seq(items, length=rng.choice([2**62, 2**40, 2**31 + 5]))
        if (
            choice == 11
            and kind == "rows"
            and items
            and all(type(r) is list and all(type(x) is float for x in r) for r in items)
            and len({len(r) for r in items}) == 1
            and items[0]
        ):
            row = ctypes.c_double * len(items[0])
            return (row * len(items))(*[row(*r) for r in items])
        return list(items)

    def maybe_buffer_vector(self, items):
        """(buffer, validity) for plain float items, or None."""
        if not self.chance(self.p_buffer) or not all(type(x) in (int, float) for x in items):
            return None
        value, valid = self.buffers.vector(items, integers=False)
        if valid is not True:
            self.shape_changed = True
        return value, valid

    def v_state(self, size):
        """An argument for set_state: (value, valid, permutation), where
        permutation is the permutation the value holds, False when the value
        converts but is not a permutation of 0..size-1, None when unknown."""
        rng = self.rng
        n = size if size is not None and size <= 400 else rng.randint(0, 12)
        items = list(range(n))
        rng.shuffle(items)
        sure = size is not None and size == n
        r = rng.random()
        if self.chance(self.p_buffer):
            value, valid = self.buffers.vector(items, integers=True)
            return value, valid, (items if sure and valid is True else None)
        if r < 0.55:
            form = rng.randrange(8)
            if form == 0:
                value = tuple(items)
            elif form == 1:
                value = array.array(rng.choice("hHiIlLqQ"), items)
            elif form == 2 and np is not None:
                dtype = rng.choice([np.int64, np.int32, np.uint32, np.int16, np.uint64])
                # a strided view as well as a contiguous array
                value = (
                    np.repeat(np.array(items, dtype=dtype), 2)[::2]
                    if rng.random() < 0.5
                    else np.array(items, dtype)
                )
            elif form == 3:
                value = [Index(x) for x in items]
            elif form == 4:
                value = [IntSub(x) for x in items]
            elif form == 5 and items:
                value = list(items)
                k = rng.randrange(n)
                value[k] = self.reentrant(value[k])
            elif form == 6:
                value = Seq(items, length=rng.choice(["ok", 0, 10**5]))
            else:
                value = list(items)
            return value, True, (items if sure else None)
        if r < 0.8:  # converts, but is not a permutation of 0..size-1
            bad = list(items)
            kind = rng.randrange(3)
            if kind == 0 or n < 2:
                bad = bad + [n] if rng.random() < 0.5 or not bad else bad[:-1]
            elif kind == 1:
                bad[rng.randrange(n)] = rng.choice([-1, n, n + 5, 2**40, -(2**63), 2**63 - 1])
            else:
                i, j = rng.sample(range(n), 2)
                bad[i] = bad[j]
            if np is not None and rng.random() < 0.3 and all(-(2**63) <= x < 2**63 for x in bad):
                bad = np.array(bad, dtype=np.int64)
            return bad, True, (False if sure else None)
        junk = [
            "012",
            None,
            5,
            1.5,
            [0.5] * max(n, 1),
            [None],
            [RaisingIndex()],
            [2**64],
            [-(2**63) - 1],
        ]
        junk += [array.array("d", [0.0] * max(n, 1)), [[0]], NotSeq(items), (x for x in items)]
        if np is not None:
            junk += [np.zeros((2, 2), dtype=np.int64), np.array([0.5]), np.zeros(3, dtype=bool)]
        return rng.choice(junk), False, None

    def v_list(self, items, kind):
        """A list argument of `kind` items built from valid `items`,
        sometimes broken."""
        rng = self.rng
        if kind == "f64":
            made = self.maybe_buffer_vector(items)
            if made is not None:
                return made
        if not self.chance(self.p_bad):
            return self.container(items, kind), True
        choice = rng.randrange(7)
        if choice == 0:
            return rng.choice(["abc", StrSub("1"), ""]), False
        if choice == 1:
            return (
                rng.choice([None, 5, 1.5, {1: 1}, {1.0}, NotSeq(items), (x for x in items)]),
                False,
            )
        if choice == 2 and items:
            bad = list(items)
            junk = (
                ["1", None, [1.0], RaisingFloat()]
                if kind == "f64"
                else ["1", None, 1.5, RaisingIndex(), -1, 2**64]
            )
            bad[rng.randrange(len(bad))] = rng.choice(junk)
            return self.container(bad, kind), False
        if choice == 3:
            exc = rng.choice([HostileError, ZeroDivisionError, HostileBase, BadStrTypeError])
            # failing at len(items) is the end-of-sequence probe, still a failure
            seq_cls = rng.choice([Seq, IterSeq])
            return (
                seq_cls(
                    items,
                    fail_at=rng.randint(0, len(items)),
                    exc=exc,
                    length=rng.choice(["ok", "raise", -1]),
                ),
                False,
            )
        if choice == 4 and kind == "f64":
            return [[x] for x in items] or [[]], False
        if choice == 5 and kind == "u64" and items:
            return [float(x) for x in items], False
        return self.container(items, kind), True

    def v_matrix(self, rows):
        rng = self.rng
        if self.chance(self.p_buffer) and all(type(x) in (int, float) for row in rows for x in row):
            value, valid = self.buffers.matrix(rows)
            if valid is not True:
                self.shape_changed = True
            return value, valid
        if self.chance(self.p_bad):
            choice = rng.randrange(5)
            if choice == 0:
                return "0 1\n1 0", False
            if choice == 1 and rows:
                bad = [list(r) for r in rows]
                bad[rng.randrange(len(bad))] = rng.choice(
                    ["01", None, 3, [None], [[0.0]], RaisingIndex()]
                )
                return bad, False
            if choice == 2:
                return [[[0.0]]], False
            if choice == 3:
                seq_cls = rng.choice([Seq, IterSeq])
                # an item or a __len__ that raises (a negative length too)
                fail_at, length = rng.choice(
                    [(rng.randint(0, len(rows)), "ok"), (None, "raise"), (None, -1)]
                )
                return (
                    seq_cls(
                        [list(r) for r in rows], fail_at=fail_at, exc=HostileError, length=length
                    ),
                    False,
                )
        wrapped, states = [], []
        for r in rows:
            if self.chance(0.3):
                v, ok = self.v_list(r, "f64")
            else:
                v, ok = list(r), True
            wrapped.append(v)
            states.append(ok)
        return self.container(wrapped, "rows"), merge_validity(states)

    def v_inst(self, rec, cls):
        """An instance of `cls` from the pool, or something else."""
        rng = self.rng
        if rec is not None and rec.obj is not None and not self.chance(self.p_bad):
            return rec.obj, True
        pools = self.pools()
        rng.shuffle(pools)
        for pool in pools:
            other = self.pick(pool)
            if other is not None and type(other.obj) is not cls and rng.random() < 0.7:
                return other.obj, False
        return rng.choice([None, 0, cls, "x", object()]), False

    def v_inst_list(self, recs, cls):
        rng = self.rng
        objs = [r.obj for r in recs]
        if not self.chance(self.p_bad):
            return self.container(objs, "inst"), True
        choice = rng.randrange(5)
        if choice == 0:
            return rng.choice(["", "ab"]), False
        if choice == 1:
            return rng.choice([None, 3, NotSeq(objs), {}] + objs[:1]), False
        if choice == 2:
            foreign = [c for c in ALL_CLASSES if c is not cls]
            stranger = rng.choice([None, 1, "x", rng.choice(foreign), object()])
            bad = list(objs)
            bad.insert(rng.randint(0, len(bad)), stranger)
            return self.container(bad, "inst"), False
        if choice == 3:
            if rng.random() < 0.25:
                return Seq(objs, length=rng.choice(["raise", -1])), False
            return IterSeq(objs, fail_at=rng.randint(0, len(objs)), exc=HostileError), False
        return self.container(objs, "inst"), True

    # ---- random data

    def rand_float(self):
        rng = self.rng
        r = rng.random()
        if r < 0.75:
            return float(rng.randint(0, 30))
        if r < 0.9:
            return rng.uniform(-10, 30)
        return rng.choice([float("nan"), float("inf"), -float("inf"), -0.0, 1e308, -1e308, 5e-324])

    def rand_size(self):
        rng = self.rng
        r = rng.random()
        if r < 0.85:
            return rng.randint(0, 8)
        if r < 0.97:
            return rng.randint(9, MAX_RUN_SIZE)
        return rng.choice([40, 300])

    def rand_matrix(self, n):
        """Square mostly; sometimes ragged, too small, too wide or too tall."""
        rng = self.rng
        if n > MAX_RUN_SIZE:
            return [[float((p * q) % 7) for q in range(n)] for p in range(n)]
        shape = rng.choices(
            ["square", "sym", "ragged", "small", "wide", "tall"], [5, 5, 1, 1, 1, 1]
        )[0]
        if shape == "sym":
            m = [[0.0] * n for _ in range(n)]
            for p in range(n):
                for q in range(p + 1, n):
                    m[p][q] = m[q][p] = self.rand_float()
            return m
        cols, count = n, n
        if shape == "ragged":
            return [[self.rand_float() for _ in range(rng.randint(0, n + 1))] for _ in range(n)]
        if shape == "small":
            cols = max(0, n - 1)
        elif shape == "wide":
            cols = n + 2
        elif shape == "tall":
            count = n + 1
        return [[self.rand_float() for _ in range(cols)] for _ in range(count)]

    def rand_seed(self):
        return self.rng.choice([0, 1, 2, 42, 2**32 - 1, 2**63, 2**64 - 1, self.rng.getrandbits(64)])

    # ---- constructors

    def op_move_type(self):
        rng = self.rng
        if rng.random() < 0.25 and self.moves:
            members = [
                r
                for r in (self.pick(self.moves) for _ in range(rng.randint(0, 4)))
                if r is not None
            ]
            values = {"move_array": self.v_inst_list(members, vornik.MoveType)}
            r = rng.random()
            if r < 0.5:
                weights = [self.rand_float() for _ in range(rng.choice([len(members), 0, 3]))]
                values["weights"] = self.v_list(weights, "f64")
            elif r < 0.65:
                values["weights"] = (None, True)
            call = self.call(
                "MoveType.multi_neighbor",
                vornik.MoveType.multi_neighbor,
                [("move_array", False), ("weights", True)],
                values,
            )
            nested = any(m.multi for m in members)
            ok, result = self.invoke(
                call,
                vornik.MoveType,
                must_succeed=not nested,
                must_fail=ValueError if nested else None,
            )
            if ok and call.validity() is not False:
                rec = self.new_rec(MoveRec, result, "mn")
                rec.multi = True
                self.moves.append(rec)
            return
        kind = rng.choice(["swap", "reverse", "swap_tsp", "or_opt"])
        values = {}
        r = rng.random()
        if r < 0.75:
            values["seed"] = self.v_u64(self.rand_seed())
        elif r < 0.85:
            values["seed"] = (None, True)
        seeded = values.get("seed", (None,))[0] is not None
        call = self.call(
            f"MoveType.{kind}", getattr(vornik.MoveType, kind), [("seed", True)], values
        )
        ok, result = self.invoke(call, vornik.MoveType, must_succeed=seeded)
        if ok and call.validity() is not False:
            rec = self.new_rec(MoveRec, result, kind[:2])
            rec.multi = False
            self.moves.append(rec)

    def op_evaluation(self):
        rng = self.rng
        self.shape_changed = False
        n = self.rand_size()
        tables_given = []
        kind = rng.choice(
            [
                "empty_bins",
                "empty_space",
                "empty_space_exp",
                "bin_packing",
                "tsp",
                "qap",
                "qap_full",
                "tsp_from_coords",
                "custom",
            ]
        )
        if kind == "custom":
            rows = list(range(n))
            # a function, or module-level objects that pickle with the
            # evaluation; the exact delta or one that raises now and then
            value = rng.choice(
                [_custom_value, CustomValue(), RaisingCallback(rng.randrange(2**32))]
            )
            values = {"n": (n, True), "value": (value, True)}
            params = [("n", False), ("value", False), ("delta", True)]
            r = rng.random()
            if r < 0.3:
                values["delta"] = (_custom_delta, True)
            elif r < 0.4:
                values["delta"] = (RaisingCallback(rng.randrange(2**32)), True)
            elif r < 0.45:
                values["delta"] = (None, True)
        elif kind == "tsp_from_coords":
            rule = rng.choice([None, "EUC_2D", "ATT", "GEO", "MAX_2D", "EUC_3D", "MAN_3D"])
            dim = 3 if rule is not None and rule.endswith("3D") else 2
            rows = [
                [
                    self.rand_float() if self.chance(0.02) else float(rng.randint(-60, 60))
                    for _ in range(dim)
                ]
                for _ in range(n)
            ]
            values = {"xy": self.v_matrix(rows)}
            params = [("xy", False), ("edge_weight_type", True)]
            if rule is not None:
                values["edge_weight_type"] = (rule, True)
        elif kind == "tsp":
            rows = self.rand_matrix(n)
            tables_given = [rows]
            values = {"distance_matrix": self.v_matrix(rows)}
            params = [("distance_matrix", False)]
        elif kind == "qap":
            rows = self.rand_matrix(n)
            m = n if rng.random() < 0.8 else min(self.rand_size(), 40)
            flow = self.rand_matrix(m)
            tables_given = [rows, flow]
            values = {
                "distance_matrix": self.v_matrix(rows),
                "flow_matrix": self.v_matrix(flow),
            }
            params = [("distance_matrix", False), ("flow_matrix", False)]
        elif kind == "qap_full":
            rows = self.rand_matrix(n)
            m = n if rng.random() < 0.8 else min(self.rand_size(), 40)
            values = {"a": self.v_matrix(rows), "b": self.v_matrix(self.rand_matrix(m))}
            params = [("a", False), ("b", False)]
        else:
            if rng.random() < 0.01:
                rows = [float(k % 9) for k in range(10**5)]
            else:
                rows = [self.rand_float() for _ in range(n)]
            values = {
                "weights": self.v_list(rows, "f64"),
                "max_fill": self.v_f64(self.rand_float()),
            }
            params = [("weights", False), ("max_fill", False)]
        kwonly = ("delta",) if kind == "custom" else ()
        call = self.call(
            f"Evaluation.{kind}", getattr(vornik.Evaluation, kind), params, values, kwonly
        )
        # only the symmetry test of tsp, the shape test of qap_full, the
        # finiteness test of points, bin_packing's test of its weights and
        # capacity and the test for tables with rows but no entries (tsp,
        # qap) can fail on data that converts
        no_entries = kind in ("tsp", "qap") and any(len(t) > 0 and not any(t) for t in tables_given)
        ok, result = self.invoke(
            call,
            vornik.Evaluation,
            must_succeed=kind not in ("tsp", "qap_full", "tsp_from_coords", "bin_packing")
            and not no_entries,
            must_fail=ValueError if no_entries else None,
        )
        if ok and call.validity() is not False:
            rec = self.new_rec(EvalRec, result, kind[:3])
            rec.kind = kind
            rec.size = None if self.shape_changed else len(rows)
            data = [x for v in values.values() for x in _flat(v[0])]
            rec.exact = (
                kind in ("tsp", "qap", "qap_full")
                and call.validity() is True
                and not self.shape_changed
                and all(type(x) is float and abs(x) < 2**20 and x == int(x) for x in data)
                if all(type(x) is float for x in data)
                else False
            )
            self.evals.append(rec)

    def op_evaluation_from_file(self):
        rng = self.rng
        path, meant_for, size = rng.choice(self.f.files)
        readers = [
            "tsp_from_dist_matrix",
            "tsp_from_coord2d",
            "tsp_from_dms",
            "tsp_from_tsplib",
            "qap_from_qaplib",
        ]
        # mostly the reader a file is written for, so that valid files are read whole
        reader = meant_for if meant_for is not None and rng.random() < 0.6 else rng.choice(readers)
        if meant_for != reader:
            size = None
        r = rng.random()
        if r < 0.8:
            value, valid = (StrSub(path) if rng.random() < 0.1 else path), True
        elif r < 0.9:
            odd = [
                ("/nonexistent/file", True),
                (os.path.dirname(path), True),
                ("", True),
                ("x" * 5000, True),
                (path + "\x00tail", True),
                ("\udc80", False),
                ("/proc/self/status", True),
            ]
            (value, valid), size = rng.choice(odd), None
        else:
            (value, valid), size = (
                rng.choice([(path.encode(), False), (None, False), (3, False), ([path], False)]),
                None,
            )
        call = self.call(
            f"Evaluation.{reader}",
            getattr(vornik.Evaluation, reader),
            [("file", False)],
            {"file": (value, valid)},
        )
        # the new readers read every file written for them that has a size
        must = reader in ("tsp_from_tsplib", "qap_from_qaplib") and size is not None and valid
        ok, result = self.invoke(call, vornik.Evaluation, must_succeed=must)
        if ok and valid:
            rec = self.new_rec(EvalRec, result, "file")
            rec.size = size
            rec.exact = False
            self.evals.append(rec)

    def op_reader(self):
        """A reader on a mutated real file, or on an odd path; tsp_from_tsplib
        with its points option."""
        rng = self.rng
        fz = self.f
        cleanup, kind, intact = None, "regular", False
        if rng.random() < 0.7 and fz.sources:
            data, meant, name = rng.choice(fz.sources)
            mutated = mutate(rng, data) if rng.random() < 0.85 else data
            reader = meant if rng.random() < 0.7 else rng.choice(READERS)
            intact = mutated == data and reader == meant
            value = os.path.join(fz.corpus_dir, f"m{self.case}-{self.count}-{name}")
            _write(value, mutated, "wb")
            self.count += 1
            valid = True
        else:
            reader = rng.choice(READERS)
            some_file = rng.choice(fz.files)[0]
            value, valid, kind, cleanup = odd_path(rng, fz.corpus_dir, some_file, self.opt)
        params, values, kwonly = [("file", False)], {"file": (value, valid)}, ()
        if reader == "tsp_from_tsplib":
            params.append(("points", True))
            kwonly = ("points",)
            if rng.random() < 0.6:
                values["points"] = rng.choice([(None, True), (True, True), (False, True)])
                if self.chance(self.p_bad):
                    values["points"] = self.v_bool()
            points, valid_points = values.get("points", (None, True))
            if points is not None and not (valid_points is True and not points):
                intact = False  # an EXPLICIT file has no points to keep (np.True_ too)
        call = self.call(
            f"Evaluation.{reader}", getattr(vornik.Evaluation, reader), params, values, kwonly
        )
        new_reader = reader in ("tsp_from_tsplib", "qap_from_qaplib")
        must_fail = None
        if kind in ("empty", "missing") and not call.shape_error:
            must_fail = FileNotFoundError
        elif kind == "dir" and new_reader:
            must_fail = IsADirectoryError
        elif kind == "nul" and new_reader:
            must_fail = ValueError
        try:
            ok, result = self.invoke(
                call, vornik.Evaluation, must_succeed=intact, must_fail=must_fail
            )
        finally:
            if cleanup is not None:
                cleanup()
            if kind == "regular":
                os.unlink(value)
        if call.shape_error or call.validity() is not True:
            return
        if not ok:
            self.judge_reader_error(call, reader, kind, value, result)
            return
        self.adopt_read(call, result)

    def judge_reader_error(self, call, reader, kind, path, exc):
        if reader not in ("tsp_from_tsplib", "qap_from_qaplib"):
            return
        if kind == "regular" and not isinstance(exc, (ValueError, MemoryError, KeyboardInterrupt)):
            self.finding(call, f"content of a regular file raised {exc!r}, not ValueError")
        elif kind == "regular" and isinstance(exc, ValueError) and path not in str(exc):
            self.finding(call, f"ValueError does not name the file: {exc}")
        if isinstance(exc, OSError) and self.opt.strict_errors:
            if exc.errno is None or exc.filename != path:
                self.finding(
                    call,
                    f"{type(exc).__name__} with errno {exc.errno!r}, filename {exc.filename!r}",
                )

    def adopt_read(self, call, ev):
        """A problem on what a reader read; small ones join the pools."""
        self.f.calls += 3
        try:
            p = vornik.Problem.array_problem(vornik.MoveType.swap(seed=1), ev)
            n = len(p.state())
        except KeyboardInterrupt:
            raise
        except BaseException as exc:  # noqa: B036
            self.finding(call, f"a problem on the evaluation read failed: {exc!r}")
            return
        try:
            p.eval()
            tour = ev.greedy_tour()
        except KeyboardInterrupt:
            raise
        except EXPECTED as exc:
            self.f.note(type(exc).__name__, "read evaluation")
        except BaseException as exc:  # noqa: B036
            self.finding(call, f"eval or greedy_tour on the evaluation read raised {exc!r}")
        else:
            problem = not_a_permutation(tour, n)
            if problem:
                self.finding(call, f"greedy_tour: {problem}")
        rec = self.new_rec(EvalRec, ev, "read")
        rec.size = n
        rec.exact = False
        self.evals.append(rec)

    def op_greedy_tour(self):
        ev = self.pick(self.evals)
        if ev is None:
            return
        call = self.call(f"{ev.name}.greedy_tour", ev.obj.greedy_tour)
        self.invoke(call, list, check=lambda tour: not_a_permutation(tour, ev.size))

    def op_packing(self):
        """Evaluation.packing: the bins of a permutation under a bin kind,
        ValueError for any other kind or a state that is no permutation."""
        ev = self.pick(self.evals)
        if ev is None:
            return
        value, valid, permutation = self.v_state(ev.size)
        call = self.call(
            f"{ev.name}.packing", ev.obj.packing, [("state", False)], {"state": (value, valid)}
        )
        kind = getattr(ev, "kind", None)
        bins = kind in ("empty_bins", "empty_space", "empty_space_exp", "bin_packing")
        known = kind is not None and (permutation is not None or not bins)
        good = bins and isinstance(permutation, list)

        def check(result):
            if not all(type(b) is list for b in result):
                return f"bins {describe(result)} are not lists"
            items = sorted(x for b in result for x in b)
            if items != list(range(len(permutation))):
                return f"bins {describe(result)} do not hold each item once"
            if [x for b in result for x in b] != [int(x) for x in permutation]:
                return f"bins {describe(result)} are not in the order of the state"
            return None

        self.invoke(
            call,
            list,
            check=check if good else None,
            must_succeed=known and good,
            must_fail=ValueError if known and not good else None,
        )

    def op_problem(self):
        move = self.pick(self.moves)
        ev = self.pick(self.evals)
        values = {
            "move_type": self.v_inst(move, vornik.MoveType),
            "evaluation": self.v_inst(ev, vornik.Evaluation),
        }
        call = self.call(
            "Problem.array_problem",
            vornik.Problem.array_problem,
            [("move_type", False), ("evaluation", False)],
            values,
        )
        ok, result = self.invoke(call, vornik.Problem, must_succeed=True)
        if ok and call.validity() is True:
            rec = self.new_rec(ProblemRec, result, "p")
            rec.size = ev.size
            rec.multi = move.multi
            rec.broken = False
            rec.ev = ev
            self.problems.append(rec)

    def op_termination(self):
        rng = self.rng
        T = vornik.Termination
        kinds = [
            "max_iterations",
            "max_sec",
            "min_temp",
            "always_true",
            "must_improve",
            "no_improve",
            "and",
            "or",
            "bounded",
        ]
        kind = rng.choices(kinds, [6, 2, 2, 1, 1, 2, 3, 3, 6])[0]
        if kind == "bounded":
            # the usual way to keep a run short: any criterion and a limit
            k = rng.randint(0, 40)
            limit = self.make_term("max_iterations", k, True, ("maxit", k))
            inner = self.pick(self.terms)
            if limit is not None:
                members = [limit] + ([inner] if inner is not None and inner is not limit else [])
                rng.shuffle(members)
                self.make_combo("and", members)
            return
        if kind in ("and", "or"):
            members = [
                r
                for r in (self.pick(self.terms) for _ in range(rng.choice([0, 1, 2, 3])))
                if r is not None
            ]
            if members and rng.random() < 0.03:
                members = members * rng.choice([1000, 5000])
            self.make_combo(kind, members)
            return
        if kind in ("always_true", "must_improve"):
            call = self.call(f"Termination.{kind}", getattr(T, kind))
            ok, result = self.invoke(call, vornik.Termination, must_succeed=True)
            if ok:
                self.add_term(result, ("always",) if kind == "always_true" else ("must",))
            return
        if kind == "max_iterations":
            value, valid = self.v_index(rng.choice([0, 1, 2, 3, 5, 10, 20, 40, 2**32 - 1]))
            self.make_term(kind, value, valid, ("maxit", _as_int(value)))
        elif kind == "max_sec":
            value, valid = self.v_u64(rng.choice([0, 0, 0, 1, 5, 2**64 - 1]))
            self.make_term(kind, value, valid, ("maxsec", _as_int(value)))
        elif kind == "min_temp":
            value, valid = self.v_i32(rng.choice([I32_MAX, I32_MAX, 0, 5, -(2**31)]))
            self.make_term(kind, value, valid, ("mintemp", _as_int(value)))
        else:
            value, valid = self.v_index(rng.choice([0, 1, 5, 2**32 - 1]))
            self.make_term(kind, value, valid, ("noimp", _as_int(value)))

    def make_term(self, kind, value, valid, desc):
        param = {
            "max_iterations": "max_iterations",
            "max_sec": "max_sec",
            "min_temp": "min_temp",
            "no_improve": "iter_without_imp",
        }[kind]
        call = self.call(
            f"Termination.{kind}",
            getattr(vornik.Termination, kind),
            [(param, False)],
            {param: (value, valid)},
        )
        ok, result = self.invoke(call, vornik.Termination, must_succeed=True)
        if ok and valid is True:
            return self.add_term(result, desc)
        return None

    def make_combo(self, kind, members):
        if 1 + sum(m.nodes for m in members) > MAX_NODES:
            members = members[:1]
        func = (
            vornik.Termination.multi_crit_and if kind == "and" else vornik.Termination.multi_crit_or
        )
        value, valid = self.v_inst_list(members, vornik.Termination)
        call = self.call(
            f"Termination.multi_crit_{kind}", func, [("vec", False)], {"vec": (value, valid)}
        )
        ok, result = self.invoke(call, vornik.Termination, must_succeed=True)
        if ok and valid is True:
            rec = self.add_term(result, (kind, [m.desc for m in members]))
            rec.nodes = 1 + sum(m.nodes for m in members)
            return rec
        return None

    def add_term(self, obj, desc):
        rec = self.new_rec(TermRec, obj, "t")
        rec.desc = desc
        rec.nodes = 1
        self.terms.append(rec)
        return rec

    def op_cooling(self):
        alpha = self.rng.choice(
            [0.9, 0.5, 0.99, 0.0, 1.0, 1.5, -1.0, float("nan"), float("inf"), 1e308]
        )
        call = self.call(
            "Cooling.geometric_cooling",
            vornik.Cooling.geometric_cooling,
            [("alpha", False)],
            {"alpha": self.v_f64(alpha)},
        )
        ok, result = self.invoke(call, vornik.Cooling, must_succeed=True)
        if ok and call.validity() is not False:
            self.cools.append(self.new_rec(CoolRec, result, "c"))

    def op_iter_temp(self):
        value, valid = self.v_index(self.rng.choice([0, 1, 3, 10, 100, 2**32 - 1]))
        call = self.call(
            "IterationsPerTemp.cnst_iter_temp",
            vornik.IterationsPerTemp.cnst_iter_temp,
            [("iterations", False)],
            {"iterations": (value, valid)},
        )
        ok, result = self.invoke(call, vornik.IterationsPerTemp, must_succeed=True)
        if ok and valid is True:
            rec = self.new_rec(IterRec, result, "i")
            rec.its = _as_int(value)
            self.iters.append(rec)

    def pick_term_for(self, kind, its, problems):
        """Mostly a termination that keeps runs of this search short."""
        live = [t for t in self.terms if t.obj is not None]
        safe = [
            t
            for t in live
            if all(term_ok(t.desc, kind, its, p, self.max_seconds) for p in problems)
        ]
        if safe and self.chance(0.9):
            return self.rng.choice(safe)
        return self.rng.choice(live) if live else None

    def op_search(self):
        rng = self.rng
        kind = rng.choice(["sd", "sa", "tabu", "vns", "ils", "rts", "ig"])
        problem = self.pick(self.problems)
        must_fail = None
        its, it_rec = 0, None
        if kind == "sa":
            it_rec = self.pick(self.iters)
            its = it_rec.its if it_rec is not None else 0
        term = self.pick_term_for(kind, its, [problem] if problem is not None else [])
        values = {
            "minimize": self.v_bool(),
            "problem": self.v_inst(problem, vornik.Problem),
            "termination_function": self.v_inst(term, vornik.Termination),
        }
        L = vornik.LocalSearch
        common = [("minimize", False), ("problem", False), ("termination_function", False)]
        if kind == "sa":
            values["start_temp"] = self.v_index(rng.choice([0, 1, 10, 100, 1000, 2**32 - 1]))
            values["cooling_function"] = self.v_inst(self.pick(self.cools), vornik.Cooling)
            values["iterations_temperature"] = self.v_inst(it_rec, vornik.IterationsPerTemp)
            params = (
                [("start_temp", False)]
                + common
                + [("cooling_function", False), ("iterations_temperature", False)]
            )
            call = self.call(
                "LocalSearch.simulated_annealing", L.simulated_annealing, params, values
            )
        elif kind == "tabu":
            r = rng.random()
            if r < 0.6:
                values["tabu_list_size"] = self.v_index(
                    rng.choice([0, 1, 2, 7, 50, 10**5, 268435456, 2**32 - 1])
                )
            elif r < 0.7:
                values["tabu_list_size"] = (None, True)
            call = self.call(
                "LocalSearch.tabu_search",
                L.tabu_search,
                common + [("tabu_list_size", True)],
                values,
            )
        elif kind == "ils":
            if rng.random() < 0.6:
                values["seed"] = self.v_u64(self.rand_seed())
            if rng.random() < 0.5:
                values["neighbors"] = self.v_int(rng.choice([1, 2, 5, 10, 2**32 - 1]), 1, 2**32 - 1)
            params = common + [("seed", True), ("neighbors", True)]
            call = self.call(
                "LocalSearch.iterated_local_search", L.iterated_local_search, params, values
            )
        elif kind == "ig":
            if rng.random() < 0.6:
                values["seed"] = self.v_u64(self.rand_seed())
            if rng.random() < 0.5:
                values["destruction"] = self.v_int(
                    rng.choice([1, 2, 4, 50, 2**32 - 1]), 1, 2**32 - 1
                )
            if rng.random() < 0.5:
                # Negative and NaN temperatures are refused after conversion.
                temperature = rng.choice([0.0, 0.5, 10.0, 1e300, INF, -1.0, float("nan")])
                values["temperature"] = (temperature, True)
                if not temperature >= 0.0:
                    must_fail = ValueError
            if rng.random() < 0.4:
                values["local_search"] = rng.choice([(None, True), self.v_bool()])
            params = common + [
                ("seed", True),
                ("destruction", True),
                ("temperature", True),
                ("local_search", True),
            ]
            call = self.call("LocalSearch.iterated_greedy", L.iterated_greedy, params, values)
        elif kind == "rts":
            if rng.random() < 0.6:
                values["seed"] = self.v_u64(self.rand_seed())
            tenures = []
            for name in ("tenure_min", "tenure_max"):
                if rng.random() < 0.5:
                    values[name] = self.v_index(rng.choice([0, 1, 3, 12, 2**32 - 1]))
                    tenures.append(values[name])
            if rng.random() < 0.4:
                values["aspiration"] = rng.choice([(None, True), self.v_bool()])
            if rng.random() < 0.4:
                values["diversification"] = self.v_u64(rng.choice([0, 1, 50, 2**64 - 1]))
            if rng.random() < 0.4:
                values["perturb"] = rng.choice([(None, True), self.v_bool()])
            if rng.random() < 0.4:
                values["stagnation"] = self.v_u64(rng.choice([0, 1, 50, 2**64 - 1]))
                if values["stagnation"][1] is True and _as_int(values["stagnation"][0]) == 0:
                    must_fail = ValueError
            if len(tenures) == 2 and all(v[1] is True for v in tenures):
                low, high = (_as_int(v[0]) for v in tenures)
                if low > high:
                    must_fail = ValueError
            params = common + [
                ("seed", True),
                ("tenure_min", True),
                ("tenure_max", True),
                ("aspiration", True),
                ("diversification", True),
                ("perturb", True),
                ("stagnation", True),
            ]
            call = self.call("LocalSearch.robust_tabu_search", L.robust_tabu_search, params, values)
        else:
            name = "steepest_descent" if kind == "sd" else "vns"
            call = self.call(f"LocalSearch.{name}", getattr(L, name), common, values)
        ok, result = self.invoke(
            call, vornik.LocalSearch, must_succeed=must_fail is None, must_fail=must_fail
        )
        if ok and call.validity() is True:
            rec = self.new_rec(SearchRec, result, kind)
            rec.kind = kind
            rec.its = its
            rec.problems = [problem]
            rec.terms = [term.desc]
            rec.broken = False
            self.searches.append(rec)

    # ---- instance methods

    def op_problem_method(self):
        rng = self.rng
        p = self.pick(self.problems)
        if p is None:
            return
        method = rng.choice(
            [
                "eval",
                "eval",
                "reset",
                "set_seed",
                "set_eval_type",
                "set_move_type",
                "state",
                "best_state",
                "set_state",
            ]
        )
        move = None
        if method in ("state", "best_state"):
            call = self.call(f"{p.name}.{method}", getattr(p.obj, method))
            ok, result = self.invoke(
                call,
                list,
                check=lambda r: not_a_permutation(r, p.size),
                receiver=p,
                must_succeed=p.broken is False,
            )
        elif method == "set_state":
            value, valid, permutation = self.v_state(p.size)
            call = self.call(
                f"{p.name}.set_state",
                p.obj.set_state,
                [("state", False)],
                {"state": (value, valid)},
            )
            known = p.broken is False and permutation is not None
            ok, result = self.invoke(
                call,
                type(None),
                receiver=p,
                must_succeed=known and permutation is not False,
                must_fail=ValueError if known and permutation is False else None,
            )
            if ok and p.broken is False and isinstance(permutation, list):
                # both the state and the best state become the one given
                now = (p.obj.state(), p.obj.best_state())
                if now != (permutation, permutation):
                    self.finding(call, f"set_state left state, best state {describe(now)}")
        elif method in ("eval", "reset"):
            call = self.call(f"{p.name}.{method}", getattr(p.obj, method))
            ok, result = self.invoke(call, float if method == "eval" else type(None), receiver=p)
        elif method == "set_seed":
            call = self.call(
                f"{p.name}.set_seed",
                p.obj.set_seed,
                [("seed", False)],
                {"seed": self.v_u64(self.rand_seed())},
            )
            ok, result = self.invoke(call, type(None), receiver=p, must_succeed=p.broken is False)
        elif method == "set_eval_type":
            same = [
                e
                for e in self.evals
                if e.obj is not None and e.size is not None and e.size == p.size
            ]
            ev = rng.choice(same) if same and rng.random() < 0.8 else self.pick(self.evals)
            call = self.call(
                f"{p.name}.set_eval_type",
                p.obj.set_eval_type,
                [("eval_type", False)],
                {"eval_type": self.v_inst(ev, vornik.Evaluation)},
            )
            ok, result = self.invoke(call, type(None), receiver=p)
            if ok and call.validity() is True and not call.shape_error:
                p.ev = ev
        else:
            move = self.pick(self.moves)
            call = self.call(
                f"{p.name}.set_move_type",
                p.obj.set_move_type,
                [("move_type", False)],
                {"move_type": self.v_inst(move, vornik.MoveType)},
            )
            ok, result = self.invoke(call, type(None), receiver=p, must_succeed=p.broken is False)
            if ok and call.validity() is True:
                p.multi = move.multi
        if not ok and isinstance(result, InternalFailure) and not call.shape_error:
            p.broken = True

    def runnable(self, s):
        if s.broken is True:
            return True
        return all(
            term_ok(d, s.kind, s.its, p, self.max_seconds) for p in s.problems for d in s.terms
        )

    def op_run(self):
        runnable = [s for s in self.searches if s.obj is not None and self.runnable(s)]
        if not runnable:
            return
        s = self.rng.choice(runnable)
        limit = None if s.broken is not False else iteration_limit(s.terms, s.kind, s.its)
        must_fail = None
        if len(s.problems) == 1 and s.problems[0].broken is True:
            must_fail = InternalFailure
        params, values = [], {}
        if self.max_seconds and limit is None:
            # a run that time may end logs every move: keep only its last row
            params, values = [("log", True)], {"log": (False, True)}
        elif self.chance(0.15):
            params, values = [("progress", True)], {"progress": (self.pickling_callback(s), True)}
        call = self.call(f"{s.name}.run", s.obj.run, params, values, kwonly=("log", "progress"))
        ok, result = self.invoke(
            call,
            list,
            check=lambda rows: check_log(rows, limit, "log" not in values),
            receiver=s,
            must_fail=must_fail,
        )
        if ok and not call.shape_error and s.broken is False and len(s.problems) == 1:
            self.check_best_state(call, s, s.problems[0], result)
        if not ok and isinstance(result, InternalFailure) and not call.shape_error:
            s.broken = True
            for p in s.problems:
                if p.broken is False:
                    p.broken = None  # broken if the failure came while it was locked

    def check_best_state(self, call, s, p, rows):
        """After a run: the problem's best state is a permutation whose value
        is the log's best (exact data), and an iterated local search ends on
        it."""
        if p.obj is None or p.broken is not False:
            return
        self.f.calls += 2
        try:
            state, best = p.obj.state(), p.obj.best_state()
        except KeyboardInterrupt:
            raise
        except BaseException as exc:  # noqa: B036 - the problem is not broken
            self.finding(call, f"after the run, state() or best_state() raised {exc!r}")
            return
        for got in (state, best):
            problem = not_a_permutation(got, p.size)
            if problem:
                self.finding(call, f"after the run: {problem}")
                return
        if s.kind == "ils" and state != best:
            if self.opt.strict_best:
                self.finding(call, "iterated local search ended away from its best state")
            else:
                self.f.note("known: ils state != best_state", "LocalSearch.run")
        ev = p.ev
        if ev is None or ev.obj is None or not ev.exact or p.multi or ev.size != p.size:
            return
        self.f.calls += 3
        try:
            scratch = vornik.Problem.array_problem(vornik.MoveType.swap(seed=0), ev.obj)
            scratch.set_state(best)
            value = scratch.eval()
        except KeyboardInterrupt:
            raise
        except BaseException as exc:  # noqa: B036
            self.finding(call, f"evaluating the best state raised {exc!r}")
            return
        if value != rows[-1][1] and not (value != value and rows[-1][1] != rows[-1][1]):
            self.finding(call, f"best state evaluates to {value}, the log's best is {rows[-1][1]}")

    def pickling_callback(self, s):
        """A progress callback that pickles objects mid-run: its own search
        and problem are refused as in use, others pickle as usual."""
        rng = random.Random(self.rng.random())
        own = {id(s.obj)} | {id(q.obj) for q in s.problems if q.obj is not None}
        recs = [r for pool in self.pools() for r in pool if r.obj is not None]

        def progress(row):
            self.callback_ran = True
            if not recs:
                return
            rec = rng.choice(recs)
            self.f.calls += 1
            try:
                pickle.loads(pickle.dumps(rec.obj, 2))
                self.f.note("ok", "pickle in a callback")
            except KeyboardInterrupt:
                raise
            except InternalFailure as exc:
                self.f.note("InternalFailure", "pickle in a callback")
                if "already in use" not in str(exc) and getattr(rec, "broken", False) is False:
                    if id(rec.obj) not in own:
                        self.finding(f"pickle {rec.name} mid-run", f"raised {exc!r}")
            except ValueError as exc:  # a broken object, or one a broken search holds
                self.f.note("ValueError", "pickle in a callback")
                if getattr(rec, "broken", None) is False and not isinstance(rec, SearchRec):
                    self.finding(f"pickle {rec.name} mid-run", f"raised {exc!r}")
            except RuntimeError as exc:
                self.finding(f"pickle {rec.name} mid-run", f"raised {exc!r} with one thread")

        return progress

    def op_search_method(self):
        rng = self.rng
        s = self.pick(self.searches)
        if s is None:
            return
        method = rng.choice(
            ["reset", "set_problem", "set_problem", "set_termination", "set_termination"]
        )
        was_broken = s.broken
        if method == "reset":
            call = self.call(f"{s.name}.reset", s.obj.reset)
            ok, result = self.invoke(call, type(None), receiver=s)
            if not ok and isinstance(result, InternalFailure) and not call.shape_error:
                s.broken = True
            return
        if method == "set_problem":
            p = self.pick(self.problems)
            call = self.call(
                f"{s.name}.set_problem",
                s.obj.set_problem,
                [("problem", False)],
                {"problem": self.v_inst(p, vornik.Problem)},
            )
            ok, result = self.invoke(call, type(None), receiver=s)
            if call.validity() is True and not call.shape_error:
                if ok:
                    s.problems = [p]
                elif isinstance(result, InternalFailure):
                    s.broken = True
                    if p.broken is False and s.kind not in ("vns", "rts", "ig"):
                        # the refusal breaks the problem, a broken search does not
                        p.broken = True if was_broken is False and p.multi else None
            return
        t = self.pick_term_for(s.kind, s.its, s.problems)
        call = self.call(
            f"{s.name}.set_termination",
            s.obj.set_termination,
            [("termination_function", False)],
            {"termination_function": self.v_inst(t, vornik.Termination)},
        )
        ok, result = self.invoke(call, type(None), receiver=s, must_succeed=s.broken is False)
        if call.validity() is True and not call.shape_error:
            if ok:
                s.terms = [t.desc]
            elif isinstance(result, InternalFailure):
                s.broken = True

    def op_benchmark(self):
        rng = self.rng
        algs = [
            s
            for s in (self.pick(self.searches) for _ in range(rng.choice([0, 1, 1, 2, 3])))
            if s is not None
        ]
        probs = [
            p
            for p in (self.pick(self.problems) for _ in range(rng.choice([0, 1, 1, 2, 3])))
            if p is not None
        ]
        if probs and rng.random() < 0.2:
            probs.append(probs[0])  # one problem twice in one call
        if algs and rng.random() < 0.1:
            algs.append(algs[0])
        values = {
            "algorithms": self.v_inst_list(algs, vornik.LocalSearch),
            "problems": self.v_inst_list(probs, vornik.Problem),
        }
        term = self.pick(self.terms) if rng.random() < 0.5 else None
        if term is not None:
            values["termination_function"] = self.v_inst(term, vornik.Termination)
        elif rng.random() < 0.3:
            values["termination_function"] = (None, True)
        r = rng.random()
        seeds = []
        if r < 0.4:
            seeds = [self.rand_seed() for _ in range(rng.choice([0, 1, 2, 3]))]
            if rng.random() < 0.02:
                seeds = list(range(10**5))
                values["seeds"] = (seeds, True)
            else:
                values["seeds"] = self.v_list(seeds, "u64")
            if rng.random() < 0.3:
                values["runs"] = self.v_u64(rng.choice([0, 5, 2**64 - 1]))
        elif r < 0.8:
            # any valid value here, hostile ones included, is either at most
            # 9 or at least 2**28, where the call fails before any run
            values["runs"] = self.v_u64(rng.choice([0, 1, 2, 3, 2**28, 2**64 - 1]))
        elif r < 0.85:
            values["runs"] = (None, True)
        if (not algs or not probs) and rng.random() < 0.2:
            values["runs"] = (2**16, True)  # a long default seed list, nothing to run
            values.pop("seeds", None)
            seeds = []
        for name in ("termination_function", "runs", "seeds"):
            if name in values and values[name][0] is None:
                values[name] = (None, True)  # None means omitted
        if not self.benchmark_safe(algs, probs, term, values, len(seeds)):
            values["seeds"] = ([], True)
            seeds = []
        call = self.call(
            "benchmark",
            vornik.benchmark,
            [
                ("algorithms", False),
                ("problems", False),
                ("termination_function", True),
                ("runs", True),
                ("seeds", True),
            ],
            values,
        )
        expected = (len(algs), len(probs), self.runs_of(values, len(seeds)))
        ok, result = self.invoke(call, list, check=lambda res: check_benchmark(res, expected))
        if call.validity() is not False and not call.shape_error and algs:
            # the criterion is installed even when there are no problems
            given = values.get("termination_function", (None, True))
            installed = term if given[0] is not None and given[1] is True else None
            for s in algs:
                if ok:
                    if probs:
                        s.problems = [probs[-1]]
                    if installed is not None:
                        s.terms = [installed.desc]
                else:
                    s.problems = list({id(p): p for p in s.problems + probs}.values())
                    if installed is not None:
                        s.terms = s.terms + [installed.desc]
            if not ok and isinstance(result, InternalFailure):
                for rec in algs + probs:
                    if rec.broken is False:
                        rec.broken = None  # maybe: it depends on where the call failed

    @staticmethod
    def runs_of(values, seed_count):
        if values.get("seeds", (None,))[0] is not None:
            return seed_count
        runs = values.get("runs", (None, True))
        return 10 if runs[0] is None else _as_int(runs[0])

    def benchmark_safe(self, algs, probs, term, values, seed_count):
        if not algs or not probs:
            return True
        if any(v[1] is False for v in values.values()):
            return True  # a conversion fails before anything runs
        n_runs = self.runs_of(values, seed_count)
        if n_runs == 0 or n_runs >= 2**28:
            return True
        if n_runs < 0 or n_runs > 10 or len(algs) * len(probs) * n_runs > 40:
            return False
        given = values.get("termination_function", (None, True))[0]
        for s in algs:
            if s.broken is True:
                continue
            descs = [term.desc] if given is not None else s.terms
            # (never time: a benchmark keeps every run's whole log)
            if not all(term_ok(d, s.kind, s.its, p, 0) for p in probs for d in descs):
                return False
        return True

    # ---- object model and odd corners

    def op_foreign_receiver(self):
        """An instance method called through its class on a foreign object."""
        rng = self.rng
        cls, method, extra = rng.choice(
            [
                (vornik.Problem, "eval", []),
                (vornik.Problem, "reset", []),
                (vornik.Problem, "set_seed", [1]),
                (vornik.Problem, "set_move_type", [None]),
                (vornik.LocalSearch, "run", []),
                (vornik.LocalSearch, "reset", []),
                (vornik.LocalSearch, "set_problem", [None]),
                (vornik.LocalSearch, "set_termination", [None]),
            ]
        )
        target, _ = self.v_inst(None, cls)
        self.f.calls += 1
        try:
            getattr(cls, method)(target, *extra)
        except TypeError:
            self.f.note("TypeError")
        except KeyboardInterrupt:
            raise
        except BaseException as exc:  # noqa: B036
            self.finding(
                f"{cls.__name__}.{method}({describe(target)}, ...)",
                f"raised {type(exc).__name__}: {exc}",
            )
        else:
            self.finding(
                f"{cls.__name__}.{method}({describe(target)}, ...)", "foreign receiver accepted"
            )

    def op_object_model(self):
        rng = self.rng
        cls = rng.choice(ALL_CLASSES)
        self.f.calls += 3
        try:
            cls()
            self.finding(f"{cls.__name__}()", "class could be called")
        except TypeError:
            pass
        rec = self.pick(rng.choice(self.pools()))
        if rec is not None:
            try:
                rec.obj.attribute = 1
                self.finding(f"{rec.name}.attribute = 1", "instance took an attribute")
            except AttributeError:
                pass
        try:
            type("Sub", (cls,), {})
            self.finding(f"subclass of {cls.__name__}", "class could be subclassed")
        except TypeError:
            pass

    def op_break_something(self):
        """Breaks handles on purpose: a single-neighbourhood search refuses a
        multi-neighbour problem while both are locked."""
        multis = [p for p in self.problems if p.obj is not None and p.multi]
        targets = [
            s for s in self.searches if s.obj is not None and s.kind not in ("vns", "rts", "ig")
        ]
        if not multis or not targets:
            return
        p, s = self.rng.choice(multis), self.rng.choice(targets)
        call = self.call(
            f"{s.name}.set_problem",
            s.obj.set_problem,
            [("problem", False)],
            {"problem": (p.obj, True)},
        )
        was_broken, p_broken = s.broken, p.broken
        ok, result = self.invoke(call, type(None), receiver=s, must_fail=InternalFailure)
        if call.shape_error:
            return
        if ok:
            s.problems = [p]
        elif isinstance(result, InternalFailure):
            s.broken = True
            if p_broken is False:
                p.broken = True if was_broken is False else None

    # ---- pickling and copying

    def clone_rec(self, rec, obj):
        """A record for a restored copy: the same model, nothing broken."""
        pools = {
            MoveRec: self.moves,
            EvalRec: self.evals,
            ProblemRec: self.problems,
            TermRec: self.terms,
            CoolRec: self.cools,
            IterRec: self.iters,
            SearchRec: self.searches,
        }
        twin = self.new_rec(type(rec), obj, rec.name + "c")
        for slot in type(rec).__slots__:
            setattr(twin, slot, getattr(rec, slot))
        if isinstance(rec, ProblemRec):
            twin.broken = False
        if isinstance(rec, SearchRec):
            # The copy holds its own copy of the problem, which the harness
            # never reaches: only the model of it matters.
            twin.broken = False
            twin.problems = []
            for q in rec.problems:
                held = ProblemRec()
                held.obj, held.name = None, q.name + "c"
                held.size, held.multi, held.broken = q.size, q.multi, False
                held.ev = getattr(q, "ev", None)
                twin.problems.append(held)
        pools[type(rec)].append(twin)

    def tampered(self, data):
        rng = self.rng
        data = bytearray(data)
        mode = rng.choice(
            ["truncate", "flip", "flip", "insert", "delete", "splice", "field", "field", "swap"]
        )
        if mode == "truncate" or not data:
            return bytes(data[: rng.randrange(len(data) + 1)])
        if mode in ("field", "swap"):
            # a numeric field, wherever it lies: a 4- or 8-byte window set to
            # an edge value, or two windows exchanged
            width = rng.choice([4, 8])
            if len(data) < 2 * width:
                return bytes(data[:-1])
            at = rng.randrange(len(data) - width + 1)
            if mode == "swap":
                other = rng.randrange(len(data) - width + 1)
                a, b = bytes(data[at : at + width]), bytes(data[other : other + width])
                data[at : at + width], data[other : other + width] = b, a
                return bytes(data)
            value = rng.choice([2**32 - 1, 2**28, 0, 1, 2**31, 2**63, 2**64 - 1, 2**16])
            data[at : at + width] = (value % 2 ** (8 * width)).to_bytes(width, "little")
            return bytes(data)
        if mode == "flip":
            for _ in range(rng.choice([1, 1, 2, 8])):
                data[rng.randrange(len(data))] = rng.choice(
                    [0, 1, 0x7F, 0x80, 0xFF, rng.randrange(256)]
                )
        elif mode == "insert":
            at = rng.randrange(len(data) + 1)
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.choice([1, 4, 8])))
        elif mode == "delete":
            at = rng.randrange(len(data))
            del data[at : at + rng.choice([1, 4, 8])]
        else:
            at = rng.randrange(len(data))
            data[at:] = bytes(rng.randrange(256) for _ in range(rng.randrange(64)))
        return bytes(data)

    def judge_tampered(self, what, restore, allowed=Exception, altered=True):
        """A tampered restore fails with an ordinary exception (one of
        `allowed`) or gives an object that still answers its cheapest call;
        with strict_pickles every altered pickle fails."""
        self.f.calls += 1
        try:
            obj = restore()
        except KeyboardInterrupt:
            raise
        except BaseException as exc:  # noqa: B036 - anything else is the finding
            self.f.note(type(exc).__name__, what)
            if not isinstance(exc, allowed) or isinstance(exc, SystemError):
                self.finding(what, f"tampered data raised {type(exc).__name__}: {exc}")
            return
        self.f.note("ok", what)
        if altered:
            if self.opt.strict_pickles:
                self.finding(what, f"altered data accepted as {describe(obj)}")
            else:
                self.f.note("known: altered pickle accepted", what)
        if isinstance(obj, vornik.Problem):
            try:
                obj.eval()
            except (InternalFailure, ValueError, MemoryError):
                pass

    def op_pickle(self):
        """Pickles or copies an object, then restores intact or tampered data:
        a broken object refuses with ValueError, an intact copy joins the
        pools, tampered data never gets past an ordinary exception."""
        rng = self.rng
        rec = self.pick(rng.choice(self.pools()))
        if rec is None:
            return
        broken = getattr(rec, "broken", False)
        if isinstance(rec, SearchRec) and broken is False:
            states = {q.broken for q in rec.problems}
            broken = True if states == {True} else (False if states == {False} else None)
        if broken is False and not self.opt.strict_geo and self.unrestorable(rec):
            self.f.note("known: GEO points do not restore", "pickle")
            return
        way = rng.choice(["dumps", "dumps", "copy", "deepcopy", "reduce"])
        protocol = rng.randint(2, pickle.HIGHEST_PROTOCOL)
        func = {
            "dumps": lambda: pickle.dumps(rec.obj, protocol),
            "copy": lambda: copy.copy(rec.obj),
            "deepcopy": lambda: copy.deepcopy(rec.obj),
            "reduce": lambda: rec.obj.__reduce__(),
        }[way]
        call = self.call(f"pickle.{way}", func)
        ok, result = self.invoke(
            call,
            None,
            must_succeed=broken is False,
            must_fail=ValueError if broken is True else None,
        )
        if not ok:
            return
        if way == "dumps":
            if self.chance(0.5):
                self.restore_intact(rec, result)
            else:
                # Altered opcodes or global names are the pickle machinery's
                # business (and may make it import modules): cut the pickle
                # anywhere, alter only the saved bytes inside it.
                # The altered bytes are pickled afresh, so that a change of
                # their length does not misframe the stream around them.
                restore, (payload,) = rec.obj.__reduce__()
                if self.chance(0.3):
                    data, altered = result[: rng.randrange(len(result))], True
                else:
                    changed = self.tampered(payload)
                    data = pickle.dumps(Reduced(restore, changed), protocol)
                    altered = changed != payload
                self.judge_tampered(
                    "pickle.loads tampered", lambda: pickle.loads(data), altered=altered
                )
        elif way == "reduce":
            data = self.tampered(result[1][0])
            self.judge_tampered(
                "vornik._restore tampered",
                lambda: result[0](data),
                (ValueError, MemoryError),
                altered=data != result[1][0],
            )
        elif type(result) is type(rec.obj) and result is not rec.obj:
            self.clone_rec(rec, result)
        else:
            self.finding(str(call), f"copy gave {describe(result)}")

    @staticmethod
    def unrestorable(rec):
        """True when the object's own bytes are refused for a non-finite
        point (a GEO evaluation of huge coordinates, or what holds one)."""
        try:
            restore, (data,) = rec.obj.__reduce__()
            restore(data)
        except ValueError as exc:
            return "not finite" in str(exc)
        except KeyboardInterrupt:
            raise
        except BaseException:  # noqa: B036 - judged by the real call
            return False
        return False

    def restore_intact(self, rec, data):
        """An intact pickle restores, to a copy that reads back the same."""
        self.f.calls += 1
        try:
            twin = pickle.loads(data)
        except KeyboardInterrupt:
            raise
        except BaseException as exc:  # noqa: B036 - every refusal is the finding
            self.finding(
                f"pickle.loads(pickle.dumps({rec.name}))", f"intact pickle refused: {exc!r}"
            )
            return
        if isinstance(rec, ProblemRec) and rec.broken is False:
            self.f.calls += 4
            try:
                same = (twin.state(), twin.best_state()) == (rec.obj.state(), rec.obj.best_state())
            except KeyboardInterrupt:
                raise
            except BaseException as exc:  # noqa: B036
                self.finding(f"state of a restored {rec.name}", f"raised {exc!r}")
                return
            if not same:
                self.finding(f"pickle of {rec.name}", "the copy has another state or best state")
        self.clone_rec(rec, twin)

    def op_delete(self):
        """Drops the harness's reference to an object; searches may still
        hold the handle of a dropped problem."""
        pool = self.rng.choice(self.pools())
        rec = self.pick(pool)
        if rec is None:
            return
        self.names.pop(id(rec.obj), None)
        rec.obj = None
        pool.remove(rec)
        if self.chance(0.2):
            gc.collect()


def _custom_value(state):
    """A custom evaluation's objective: any function of the order will do."""
    return float(sum(k * x for k, x in enumerate(state)) % 97)


def _custom_delta(state, kind, i, j):
    """The exact change of _custom_value that a move makes."""
    return _custom_value(apply_move(state, kind, i, j)) - _custom_value(state)


class CustomValue:
    """A callable object: pickles with the evaluation, as its class is
    module-level."""

    def __call__(self, state):
        return _custom_value(state)


class RaisingCallback:
    """_custom_value or _custom_delta that raises HostileError on about one
    call in fifty, decided by its own seeded generator."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def __call__(self, state, *move):
        if self.rng.random() < 0.02:
            raise HostileError("raised by a custom evaluation's callback")
        return _custom_delta(state, *move) if move else _custom_value(state)


def _flat(value):
    """The numbers of a list of floats or of rows of floats, as given; a
    non-list (a buffer, a hostile sequence) gives a marker that is no float."""
    if type(value) is list:
        out = []
        for v in value:
            out.extend(_flat(v) if type(v) is list else [v])
        return out
    return [value] if type(value) in (int, float) else [None]


def _as_int(value):
    try:
        return int(value) if isinstance(value, int) else int(value.__index__())
    except KeyboardInterrupt:
        raise
    except BaseException:  # noqa: B036 - hostile values: the call fails before it matters
        return -1


def check_log(rows, limit=None, whole=True):
    if not isinstance(rows, list) or len(rows) < (2 if whole else 1):
        return f"run log is not a list of at least two rows: {describe(rows)}"
    if not whole and len(rows) != 1:
        return f"log=False gave {len(rows)} rows"
    last = -1
    for row in rows:
        if type(row) is not tuple or len(row) != 4:
            return f"run log row is not a 4-tuple: {describe(row)}"
        elapsed, best, current, iteration = row
        if (
            type(elapsed) is not int
            or type(iteration) is not int
            or type(best) is not float
            or type(current) is not float
        ):
            return f"run log row has wrong types: {describe(row)}"
        if elapsed < 0 or iteration < 0 or elapsed < last:
            return f"run log row out of order or negative: {describe(row)}"
        last = elapsed
    if whole and rows[0][3] != 0:
        return f"first row's iteration is {rows[0][3]}"
    if limit is not None and rows[-1][3] > limit:
        return f"final iteration {rows[-1][3]} beyond the limit {limit}"
    return None


def check_benchmark(result, expected):
    n_algs, n_probs, n_runs = expected
    if len(result) != n_algs:
        return f"benchmark gave {len(result)} algorithm lists for {n_algs} algorithms"
    for per_alg in result:
        if type(per_alg) is not list or len(per_alg) != n_probs:
            return f"benchmark gave {describe(per_alg)} for {n_probs} problems"
        for per_problem in per_alg:
            if type(per_problem) is not list or len(per_problem) != n_runs:
                return f"benchmark gave {describe(per_problem)} for {n_runs} runs"
            for log in per_problem:
                problem = check_log(log)
                if problem:
                    return problem
    return None


# --------------------------------------------------------------------------


def run_mode(fuzzer, ns, progress):
    import fuzz_modes

    seconds = ns.seconds if ns.seconds is not None else 60.0
    if ns.mode == "signals":
        fuzz_modes.run_signals(
            fuzzer, seconds, ns.start_case, progress=progress, case_timeout=ns.case_timeout
        )
    elif ns.mode == "memory":
        fuzz_modes.run_memory(fuzzer, seconds, ns.start_case, ns.repeats, progress=progress)
    else:
        import thread_stress

        findings, counts = thread_stress.stress(
            seconds,
            ns.threads,
            ns.seed,
            strict_benchmark=fuzzer.options.strict_benchmark,
            watchdog=ns.case_timeout,
        )
        fuzzer.calls += sum(counts.values())
        fuzzer.outcomes.update(counts)
        fuzzer.findings += [{"seed": ns.seed, "problem": f} for f in findings]


def write_summary(fuzzer, ns, options, start, path):
    summary = fuzzer.summary()
    summary["mode"] = ns.mode
    summary["options"] = repr(options)
    summary["seconds"] = round(time.monotonic() - start, 1)
    summary["interpreter"] = sys.implementation.name
    text = json.dumps(summary, indent=1)
    if path:
        with open(path + ".tmp", "w") as f:
            f.write(text + "\n")
        os.replace(path + ".tmp", path)
    return text


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=None)
    parser.add_argument("--cases", type=int, default=None)
    parser.add_argument("--start-case", type=int, default=0)
    parser.add_argument("--case", type=int, default=None, help="replay one case")
    parser.add_argument(
        "--trace", default=None, help="write every call to this file ('-' for stderr)"
    )
    parser.add_argument("--progress", default=None, help="file that holds the case being run")
    parser.add_argument("--summary", default=None, help="write the JSON summary here")
    parser.add_argument("--case-timeout", type=float, default=120.0)
    parser.add_argument("--max-findings", type=int, default=20)
    parser.add_argument(
        "--mode",
        choices=["walk", "signals", "memory", "threads"],
        default="walk",
        help="walk: the random walk; signals: the walk under random SIGINTs; memory: "
        "one call repeated 10^5 times per case; threads: eight threads sharing objects",
    )
    parser.add_argument("--threads", type=int, default=8, help="threads mode: how many")
    parser.add_argument("--repeats", type=int, default=100_000, help="memory mode: calls per loop")
    for name in Options.NAMES:
        parser.add_argument(
            "--" + name.replace("_", "-"),
            action=argparse.BooleanOptionalAction,
            default=None,
            help="on by default: see Options (--no-... switches it off)",
        )
    parser.add_argument("--all-fixed", action="store_true", help="every option above (the default)")
    parser.add_argument(
        "--all-off", action="store_true", help="every option off, unless named on its own"
    )
    ns = parser.parse_args(argv)
    base = Options.all_off() if ns.all_off and not ns.all_fixed else Options.all_on()
    options = Options(
        **{n: getattr(base, n) if getattr(ns, n) is None else getattr(ns, n) for n in Options.NAMES}
    )

    faulthandler.enable()
    trace = None
    if ns.trace == "-":
        trace = sys.stderr
    elif ns.trace:
        trace = open(ns.trace, "w", errors="backslashreplace")
    progress = None
    if ns.progress:
        fd = os.open(ns.progress, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)

        def progress(case):
            os.pwrite(fd, f"{case:<20}\n".encode(), 0)
            if ns.summary and case % 500 == 0 and fuzzer.cases:
                # what a worker that dies later has done (the driver counts it)
                write_summary(fuzzer, ns, options, start, ns.summary + ".partial")

    fuzzer = Fuzzer(ns.seed, trace=trace, max_findings=ns.max_findings, options=options)
    start = time.monotonic()
    try:
        if ns.mode != "walk" and ns.case is None:
            run_mode(fuzzer, ns, progress)
        elif ns.case is not None:
            fuzzer.run(cases=1, start=ns.case, progress=progress, case_timeout=ns.case_timeout)
        else:
            if ns.seconds is None and ns.cases is None:
                ns.seconds = 60.0
            fuzzer.run(
                cases=ns.cases,
                seconds=ns.seconds,
                start=ns.start_case,
                progress=progress,
                case_timeout=ns.case_timeout,
            )
    finally:
        fuzzer.close()
    text = write_summary(fuzzer, ns, options, start, ns.summary)
    if ns.summary and os.path.exists(ns.summary + ".partial"):
        os.unlink(ns.summary + ".partial")
    print(text, file=sys.stderr)
    return 1 if fuzzer.findings else 0


if __name__ == "__main__":
    sys.exit(main())
