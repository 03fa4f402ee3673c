"""An object exporting a buffer laid out exactly as a test asks, strides, shape
or suboffsets left out or set, as a C extension could; built through ctypes on
CPython's C API (PyPy has no ctypes.pythonapi)."""

import ctypes

available = hasattr(ctypes, "pythonapi")

Py_bf_getbuffer = 1  # typeslots.h
Py_TPFLAGS_DEFAULT = 1 << 18


class _View(ctypes.Structure):
    _fields_ = [
        ("buf", ctypes.c_void_p),
        ("obj", ctypes.c_void_p),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", ctypes.c_int),
        ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p),
        ("shape", ctypes.c_void_p),
        ("strides", ctypes.c_void_p),
        ("suboffsets", ctypes.c_void_p),
        ("internal", ctypes.c_void_p),
    ]


class _Slot(ctypes.Structure):
    _fields_ = [("slot", ctypes.c_int), ("pfunc", ctypes.c_void_p)]


class _Spec(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("basicsize", ctypes.c_int),
        ("itemsize", ctypes.c_int),
        ("flags", ctypes.c_uint),
        ("slots", ctypes.POINTER(_Slot)),
    ]


_layouts = {}  # id(exporter) -> what its buffer shows, kept alive with it

_GETBUFFER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.py_object, ctypes.c_void_p, ctypes.c_int)


@_GETBUFFER
def _getbuffer(self, view, flags):
    layout = _layouts[id(self)]
    v = _View.from_address(view)
    v.buf = ctypes.addressof(layout["data"])
    v.obj = id(self)
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(self))  # PyBuffer_Release drops it
    v.len = layout["len"]
    v.itemsize = layout["itemsize"]
    v.readonly = 1
    v.ndim = layout["ndim"]
    v.format = layout["format"]
    for field in ("shape", "strides", "suboffsets"):
        setattr(v, field, ctypes.addressof(layout[field]) if layout[field] is not None else None)
    v.internal = None
    return 0


_type = None


def _exporter_type():
    global _type
    if _type is None:
        slots = (_Slot * 2)(
            _Slot(Py_bf_getbuffer, ctypes.cast(_getbuffer, ctypes.c_void_p)), _Slot(0, None)
        )
        spec = _Spec(b"buffer_exporter.Exporter", 0, 0, Py_TPFLAGS_DEFAULT, slots)
        make = ctypes.pythonapi.PyType_FromSpec
        make.restype = ctypes.py_object
        make.argtypes = [ctypes.POINTER(_Spec)]
        _type = make(ctypes.byref(spec))
        _type._keep = (slots, spec)
    return _type


def _array(values):
    return None if values is None else (ctypes.c_ssize_t * max(len(values), 1))(*values)


def exporter(data, fmt, itemsize, ndim, shape=None, strides=None, suboffsets=None, length=None):
    """An object whose buffer is the bytes `data` described by the other fields;
    None leaves a field NULL. `length` defaults to the size of `data`."""
    obj = _exporter_type()()
    raw = ctypes.create_string_buffer(bytes(data), max(len(data), 1))
    _layouts[id(obj)] = {
        "data": raw,
        "len": len(data) if length is None else length,
        "itemsize": itemsize,
        "ndim": ndim,
        "format": fmt,
        "shape": _array(shape),
        "strides": _array(strides),
        "suboffsets": _array(suboffsets),
    }
    return obj
