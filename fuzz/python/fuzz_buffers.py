"""Buffer arguments for the API fuzzer: numpy arrays of every dtype and
layout, array.array of every typecode, memoryview casts and slices, bytes,
bytearray and ctypes arrays, each with what the module should make of it.

Every maker returns (value, valid): valid is True when the module must read
the value as the numbers it holds, False when it must refuse it with a
conversion error, None when either is right (the layout is legal but the
documentation does not settle the answer, or the numbers it holds are not
the ones asked for).
"""

import array
import sys

try:
    import numpy as np
except ImportError:  # pragma: no cover - an interpreter without numpy
    np = None

try:
    import ctypes
except ImportError:  # pragma: no cover
    ctypes = None

# Typecodes of array.array and whether they hold integers; 'u' (and 'w',
# new in 3.13) are characters, refused as numbers.
ARRAY_CODES = {code: code not in "fd" for code in "bBhHiIlLqQfd"}
CHAR_CODES = [c for c in ("u", "w") if c in getattr(array, "typecodes", "")]

# numpy dtypes the module reads as numbers, by whether they are integers.
NUMERIC_DTYPES = [
    ("float64", False),
    ("float32", False),
    ("float16", False),
    ("int8", True),
    ("int16", True),
    ("int32", True),
    ("int64", True),
    ("uint8", True),
    ("uint16", True),
    ("uint32", True),
    ("uint64", True),
    (">f8", False),
    (">i4", True),
    (">u8", True),
    ("<f4", False),
    ("<i2", True),
]
# dtypes that are not numbers: the module must refuse them (datetime64 and
# timedelta64 are kept apart: they crash the module until that fix lands).
REFUSED_DTYPES = ["complex128", "complex64", "S3", "U2", "V8", [("a", "<i4"), ("b", "<f8")]]
TIME_DTYPES = ["datetime64[s]", "timedelta64[ms]", "M8[D]", "m8[ns]"]


def _fits(items, dtype):
    """True when every item is exactly representable in dtype."""
    info = np.iinfo(dtype) if np.dtype(dtype).kind in "iu" else None
    for x in items:
        if x != x or x in (float("inf"), -float("inf")):
            if info is not None:
                return False
            continue
        if info is not None and (x != int(x) or not info.min <= x <= info.max):
            return False
        if np.dtype(dtype).kind == "f":
            with np.errstate(all="ignore"):
                if float(np.array(x, dtype)) != x:
                    return False
    return True


class BufferMaker:
    """Draws buffer arguments from one random generator."""

    def __init__(self, rng, known_crashes=False):
        self.rng = rng
        self.known_crashes = known_crashes

    # ---- one-dimensional: weights, states

    def vector(self, items, integers):
        """A 1-D buffer of `items`, or a buffer that is not one. `integers`:
        the parameter takes only integers (set_state)."""
        rng = self.rng
        makers = [self._array_module, self._memoryview, self._bytes]
        if np is not None:
            makers += [self._numpy_vector] * 4
        if ctypes is not None and self.known_crashes:
            makers.append(self._ctypes_vector)
        return rng.choice(makers)(list(items), integers)

    def _array_module(self, items, integers):
        rng = self.rng
        if CHAR_CODES and rng.random() < 0.1:
            return array.array(rng.choice(CHAR_CODES), "ab"[: len(items)]), False
        code = rng.choice(list(ARRAY_CODES))
        is_int = ARRAY_CODES[code]
        try:
            value = array.array(code, [int(x) if is_int else x for x in items])
        except (OverflowError, TypeError, ValueError):
            return array.array(code), (None if not integers or is_int else False)
        if is_int and any(x != int(x) for x in items if x == x and abs(x) != float("inf")):
            return value, None  # the numbers held are not the ones asked for
        if integers and not is_int:
            return value, False
        return value, True

    def _memoryview(self, items, integers):
        rng = self.rng
        code = "q" if integers else "d"
        try:
            base = array.array(code, [int(x) if integers else float(x) for x in items])
        except (OverflowError, TypeError, ValueError):
            return memoryview(b""), None
        view = memoryview(base)
        r = rng.randrange(5)
        if r == 0:
            return view[::-1], None  # a negative stride: other numbers in another order
        if r == 1:
            return view[::2], None
        if r == 2:
            return view.cast("B"), None  # bytes: eight numbers per item
        if r == 3 and len(items) >= 2 and len(items) % 2 == 0:
            return view.cast("B").cast(code, (2, len(items) // 2)), False  # 2-D where 1-D is asked
        return view, True

    def _bytes(self, items, integers):
        small = [int(x) for x in items if x == x and abs(x) < 256 and x == int(x) and x >= 0]
        value = bytes(small) if self.rng.random() < 0.5 else bytearray(small)
        return value, (True if len(small) == len(items) else None)

    def _numpy_vector(self, items, integers):
        rng = self.rng
        r = rng.random()
        if r < 0.55:
            dtype, is_int = rng.choice(NUMERIC_DTYPES)
            if not _fits(items, dtype):
                return np.zeros(len(items), dtype), None
            a = np.array(items, dtype=dtype)
            layout = rng.randrange(5)
            if layout == 1:  # a strided view of the same numbers
                a = np.repeat(a, 3)[::3]
            elif layout == 2:  # a reversed copy, read through a negative stride
                a = a[::-1].copy()[::-1]
            elif layout == 3:  # a column of a Fortran-ordered 2-D array
                a = np.asfortranarray(np.stack([a, a], axis=1))[:, 0]
            if integers and not is_int:
                return a, False
            return a, True
        if r < 0.65:
            return np.array(items, dtype=bool), (False if integers else None)
        if r < 0.72:  # Python objects: read as the sequence they are
            return np.array(items, dtype=object), None
        if r < 0.8:
            return np.array(items[0] if items else 0.0), False  # 0-d
        if r < 0.88:
            return np.zeros((len(items), 1)), False  # 2-D where 1-D is asked
        if r < 0.95 or not self.known_crashes:
            spec = rng.choice(REFUSED_DTYPES)
            return np.zeros(max(len(items), 1), dtype=spec), False
        spec = rng.choice(TIME_DTYPES)
        if rng.random() < 0.3:
            return [np.zeros(1, spec)[0]] * max(len(items), 1), False  # numpy scalars
        return np.zeros(max(len(items), 1), dtype=spec), False

    def _ctypes_vector(self, items, integers):
        rng = self.rng
        ctype = ctypes.c_int64 if integers else rng.choice([ctypes.c_double, ctypes.c_uint32])
        try:
            if rng.random() < 0.3:  # a one-element array escapes the length check
                return (ctype * 1)(int(items[0]) if items else 0), None
            return (ctype * len(items))(
                *[int(x) if ctype is not ctypes.c_double else x for x in items]
            ), None
        except (TypeError, OverflowError, ValueError):
            return (ctype * 1)(), None

    # ---- two-dimensional: matrices, coordinates

    def matrix(self, rows):
        """A 2-D buffer of `rows` when they are rectangular, or an odd one."""
        rng = self.rng
        width = len(rows[0]) if rows else 0
        rectangular = all(len(r) == width for r in rows)
        n = len(rows)
        r = rng.random()
        if np is not None and rectangular and r < 0.6:
            dtype, _ = rng.choice(NUMERIC_DTYPES)
            flat = [x for row in rows for x in row]
            if not _fits(flat, dtype):
                return np.zeros((n, width), dtype), None
            a = np.array(rows, dtype=dtype).reshape(n, width)
            layout = rng.randrange(6)
            if layout == 1:
                a = np.asfortranarray(a)
            elif layout == 2:  # every other row and column of a larger array
                big = np.zeros((2 * n, 2 * width), dtype)
                big[::2, ::2] = a
                a = big[::2, ::2]
            elif layout == 3:  # negative strides on both axes
                a = a[::-1, ::-1].copy()[::-1, ::-1]
            elif layout == 4 and n:  # a broadcast view: stride 0
                a = np.broadcast_to(a[:1], (n, width)) if n == 1 else a
            return a, True
        if np is not None and r < 0.75:
            shape = rng.choice([(n, 0), (0, n), (0, 0), (n,), (), (1, n, n), (n, n + 1)])
            if rng.random() < 0.3 and self.known_crashes:
                return np.zeros(shape, dtype=rng.choice(TIME_DTYPES)), False
            dtype = rng.choice(["float64", "int32", "bool", "complex128", "object"])
            valid = (
                None if (len(shape) == 2 and dtype != "complex128") or dtype == "object" else False
            )
            return np.zeros(shape, dtype=dtype), valid
        if r < 0.85 and rectangular and n and width:
            flat = array.array("d", [float(x) for row in rows for x in row])
            return memoryview(flat).cast("B").cast("d", (n, width)), True
        if ctypes is not None and self.known_crashes and rectangular:
            try:
                arr = ((ctypes.c_double * max(width, 1)) * max(n, 1))()
                for p, row in enumerate(rows):
                    for q, x in enumerate(row):
                        arr[p][q] = x
                return arr, None
            except (TypeError, ValueError):
                pass
        return [self.vector(row, False)[0] for row in rows], None


def is_pypy():
    return sys.implementation.name == "pypy"
