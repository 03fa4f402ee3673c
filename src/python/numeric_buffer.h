// Numbers straight out of an object's buffer (numpy arrays, array.array,
// memoryview, ctypes arrays): one pass over the memory, whatever the element
// type, byte order or strides, with no Python call per element.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "python/py_ref.h"

namespace vornik::py {

enum class ElementKind : std::uint8_t { Float, Signed, Unsigned, Bool };

// A held buffer view; released when it goes out of scope.
class NumericBuffer {
 public:
  // The buffer of `obj`, or nothing (and no error set) when `obj` exports no
  // buffer, one of Python objects or an indirect one, or is a numpy date,
  // duration or raw record (whose buffer is its raw bytes): the caller reads
  // those as a sequence. Any other format that is not one number per element is a
  // TypeError, a shape that does not fit the exported bytes a ValueError.
  static std::optional<NumericBuffer> of(PyObject* obj);

  int ndim() const { return ndim_; }
  ElementKind kind() const { return kind_; }
  // Only for axis < ndim() <= 2 (callers check the dimensions first).
  std::size_t extent(int axis) const { return static_cast<std::size_t>(shape_[axis]); }

  // TypeError "expected a <dims>-D <what>, got a <ndim>-D buffer" unless the
  // buffer has `dims` dimensions.
  void require_dims(int dims, const char* what) const;
  // TypeError naming the format unless the elements are integers.
  void require_integers() const;

  // The elements in row-major order when they are stored that way as native
  // doubles, so that they can be copied as they are; otherwise null.
  const double* packed_doubles() const;
  // Row r of a 2-D buffer, or the whole of a 1-D one (r = 0), as doubles.
  void read_doubles(std::size_t r, double* out) const;
  // The whole of a 1-D buffer of integers; an element beyond the signed
  // 64-bit range is an OverflowError.
  std::vector<std::int64_t> read_int64() const;

 private:
  // Releases the view. Exporters may point the view's fields into the view
  // itself (array.array's strides do), so it lives on the heap and never moves.
  struct Release {
    void operator()(Py_buffer* view) const {
      PyBuffer_Release(view);
      delete view;
    }
  };

  NumericBuffer() = default;
  // Fills ndim_, shape_ and strides_ from the view, which may leave out its
  // strides (C-contiguous, as ctypes exports) or its shape (then it is 1-D).
  void take_layout();

  std::unique_ptr<Py_buffer, Release> view_;
  // The first two axes, which is all any reader reads; strides in bytes.
  int ndim_ = 0;
  Py_ssize_t shape_[2] = {0, 0};
  Py_ssize_t strides_[2] = {0, 0};
  ElementKind kind_ = ElementKind::Float;
  bool swapped_ = false;  // stored in the other byte order
};

}  // namespace vornik::py
