/*
 * Gives Python code a temporary window on a state, backed by memory the view owns.
 * StateViews::lend copies the state in and marks the view valid; done clears the mark, after which
 * length, indexing and new buffer requests fail. Buffers already taken stay readable, because each
 * holds a reference to the view and lend refuses to refill a view that is still held.
 * init_state_view_type has to run before the first lend, since it fills in the type's slots.
 */
#include "python/state_view.h"

#include <cstring>
#include <new>

#include "python/errors.h"

namespace vornik::py {
namespace {

// data is the view's own block of capacity elements (not bytes), of which the first n are shown. n
// and stride live in the object because exported buffers point at them.
struct StateView {
  PyObject_HEAD std::uint32_t* data;
  Py_ssize_t capacity;
  Py_ssize_t n;
  Py_ssize_t stride;
  Py_ssize_t exports;
  bool valid;
};

PyTypeObject g_type = {PyVarObject_HEAD_INIT(nullptr, 0)};

StateView* as_view(PyObject* o) { return reinterpret_cast<StateView*>(o); }

bool require_valid(StateView* v) {
  if (v->valid) return true;
  PyErr_SetString(PyExc_ValueError,
                  "this state view was valid only during the call it was given to; "
                  "copy it (list(state)) to keep it");
  return false;
}

Py_ssize_t view_length(PyObject* self) {
  StateView* v = as_view(self);
  return require_valid(v) ? v->n : -1;
}

// Python adds the length to a negative index first, so with n = 5, state[-1] arrives as 4 and
// state[-6] as -1, which is refused. The IndexError also ends iteration, which uses this slot
// because the type sets no tp_iter.
PyObject* view_item(PyObject* self, Py_ssize_t k) {
  StateView* v = as_view(self);
  if (!require_valid(v)) return nullptr;
  if (k < 0 || k >= v->n) {
    PyErr_SetString(PyExc_IndexError, "state index out of range");
    return nullptr;
  }
  return PyLong_FromUnsignedLong(v->data[k]);
}

int view_get_buffer(PyObject* self, Py_buffer* b, int flags) {
  StateView* v = as_view(self);
  if (!v->valid) {
    PyErr_SetString(PyExc_BufferError,
                    "this state view was valid only during the call it was given to");
    b->obj = nullptr;
    return -1;
  }
  if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
    PyErr_SetString(PyExc_BufferError, "the state view is read-only");
    b->obj = nullptr;
    return -1;
  }
  b->buf = v->data;
  Py_INCREF(self);
  b->obj = self;
  b->len = v->n * static_cast<Py_ssize_t>(sizeof(std::uint32_t));
  b->readonly = 1;
  b->itemsize = sizeof(std::uint32_t);
  b->format = (flags & PyBUF_FORMAT) ? const_cast<char*>("I") : nullptr;
  b->ndim = 1;
  b->shape = (flags & PyBUF_ND) ? &v->n : nullptr;
  // PyBUF_STRIDES includes the PyBUF_ND bit, so a plain non-zero test would also hand strides to a
  // consumer that asked for the shape alone.
  b->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? &v->stride : nullptr;
  b->suboffsets = nullptr;
  b->internal = nullptr;
  ++v->exports;
  return 0;
}

void view_release_buffer(PyObject* self, Py_buffer*) { --as_view(self)->exports; }

void view_dealloc(PyObject* self) {
  PyMem_Free(as_view(self)->data);
  Py_TYPE(self)->tp_free(self);
}

PyObject* view_repr(PyObject* self) {
  StateView* v = as_view(self);
  if (!v->valid) return PyUnicode_FromString("<vornik state view, no longer valid>");
  return PyUnicode_FromFormat("<vornik state view of %zd elements>", v->n);
}

PySequenceMethods g_sequence = {};
PyBufferProcs g_buffer = {};

PyObject* new_view() {
  StateView* v = PyObject_New(StateView, &g_type);
  if (v == nullptr) return nullptr;
  // PyObject_New leaves these fields uninitialised. Null data with capacity 0 makes the first
  // PyMem_Realloc in lend a plain allocation, and valid stays false until a state has been copied
  // in.
  v->data = nullptr;
  v->capacity = 0;
  v->n = 0;
  v->stride = sizeof(std::uint32_t);
  v->exports = 0;
  v->valid = false;
  return reinterpret_cast<PyObject*>(v);
}

}  // namespace

bool init_state_view_type() {
  g_sequence.sq_length = view_length;
  g_sequence.sq_item = view_item;
  g_buffer.bf_getbuffer = view_get_buffer;
  g_buffer.bf_releasebuffer = view_release_buffer;
  g_type.tp_name = "vornik.StateView";
  g_type.tp_basicsize = sizeof(StateView);
  g_type.tp_dealloc = view_dealloc;
  g_type.tp_repr = view_repr;
  g_type.tp_as_sequence = &g_sequence;
  g_type.tp_as_buffer = &g_buffer;
  g_type.tp_flags = Py_TPFLAGS_DEFAULT;
  g_type.tp_doc = "A read-only view of a state, valid during one callback call.";
  return PyType_Ready(&g_type) == 0;
}

PyObject* StateViews::lend(const std::uint32_t* state, std::uint32_t n) {
  // A view someone else holds (the callback kept it, or a buffer taken from
  // it lives on) keeps what it showed: the next call gets a new one.
  if (!last_ || Py_REFCNT(last_.get()) != 1 || as_view(last_.get())->exports != 0 ||
      as_view(last_.get())->valid)
    last_ = Ref::check(new_view());
  StateView* v = as_view(last_.get());
  // The block only grows: states of 10, 8 and 12 elements allocate at 10 and again at 12. If
  // growing fails, data and capacity still describe the old block and valid is still false.
  if (v->capacity < n) {
    void* grown = PyMem_Realloc(v->data, sizeof(std::uint32_t) * n);
    if (grown == nullptr) throw std::bad_alloc();
    v->data = static_cast<std::uint32_t*>(grown);
    v->capacity = n;
  }
  if (n != 0) std::memcpy(v->data, state, sizeof(std::uint32_t) * n);
  v->n = n;
  v->valid = true;
  return last_.get();
}

void StateViews::done(PyObject* view) { as_view(view)->valid = false; }

}  // namespace vornik::py
