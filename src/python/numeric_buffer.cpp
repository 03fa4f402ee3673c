#include "python/numeric_buffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "python/numpy_non_numbers.h"

namespace vornik::py {
namespace {

// The Python error must be set before the throw, because ErrorAlreadySet itself carries no
// message.
[[noreturn]] void type_error(const std::string& text) {
  PyErr_SetString(PyExc_TypeError, text.c_str());
  throw_error_already_set();
}

[[noreturn]] void value_error(const std::string& text) {
  PyErr_SetString(PyExc_ValueError, text.c_str());
  throw_error_already_set();
}

constexpr const char* kNumbers = "float64, float32, float16, signed or unsigned integers";

template <std::size_t N>
struct BitsOf;
template <>
struct BitsOf<1> {
  using type = std::uint8_t;
};
template <>
struct BitsOf<2> {
  using type = std::uint16_t;
};
template <>
struct BitsOf<4> {
  using type = std::uint32_t;
};
template <>
struct BitsOf<8> {
  using type = std::uint64_t;
};

template <class Bits>
Bits byte_swapped(Bits v) {
  // A single byte has no order to reverse. For two bytes, 0x0102 becomes 0x0201.
  if constexpr (sizeof(Bits) == 1) return v;
  if constexpr (sizeof(Bits) == 2) return __builtin_bswap16(v);
  if constexpr (sizeof(Bits) == 4) return __builtin_bswap32(v);
  if constexpr (sizeof(Bits) == 8) return __builtin_bswap64(v);
}

// IEEE half precision; every value is exact in a double.
double half_to_double(std::uint16_t h) {
  const int exponent = (h >> 10) & 0x1f;
  const double mantissa = h & 0x3ff;
  const double sign = (h & 0x8000) ? -1.0 : 1.0;
  // Exponent 0 holds zeros and subnormals, which have no implicit leading bit: 0x0001 gives 2^-24.
  // Multiplying by the sign keeps negative zero.
  if (exponent == 0) return sign * std::ldexp(mantissa, -24);
  // An all-ones exponent is infinity when the fraction is zero, otherwise NaN; the NaN's sign and
  // payload are not carried over.
  if (exponent == 31) return mantissa == 0 ? sign * INFINITY : NAN;
  // Adding 1024 restores the implicit leading bit, and 25 is the bias of 15 plus the 10 fraction
  // bits. For 0x3E00 the exponent is 15 and the mantissa 512, so 1536 * 2^-10 = 1.5.
  return sign * std::ldexp(mantissa + 1024.0, exponent - 25);
}

// Calls f(k, bits) for the n elements at p, p + stride, ..., in the order
// stored; Bits is the unsigned type of the element's size.
template <class Bits, class F>
void walk(const char* p, std::size_t n, Py_ssize_t stride, bool swapped, F&& f) {
  // The stride is signed, so a reversed view is walked backwards through memory while k still
  // counts up from 0.
  for (std::size_t k = 0; k < n; ++k, p += stride) {
    Bits bits;
    // Copied rather than read through a cast pointer, since elements in a buffer need not be
    // aligned for their type.
    std::memcpy(&bits, p, sizeof bits);
    f(k, swapped ? byte_swapped(bits) : bits);
  }
}

// Stored types without a C++ arithmetic type of their own.
struct Half {};

// Calls f(stored type tag, Bits tag) once for the buffer's element type;
// every element kind and size the constructor accepts has a case.
template <class F>
void dispatch(ElementKind kind, Py_ssize_t size, F&& f) {
  // The last return of each kind takes whatever size is left, so it depends on classify having
  // refused other sizes. The tags carry only their types; their values are not used.
  switch (kind) {
    case ElementKind::Float:
      if (size == 8) return f(double{}, std::uint64_t{});
      if (size == 4) return f(float{}, std::uint32_t{});
      return f(Half{}, std::uint16_t{});
    case ElementKind::Signed:
      if (size == 1) return f(std::int8_t{}, std::uint8_t{});
      if (size == 2) return f(std::int16_t{}, std::uint16_t{});
      if (size == 4) return f(std::int32_t{}, std::uint32_t{});
      return f(std::int64_t{}, std::uint64_t{});
    case ElementKind::Unsigned:
      if (size == 1) return f(std::uint8_t{}, std::uint8_t{});
      if (size == 2) return f(std::uint16_t{}, std::uint16_t{});
      if (size == 4) return f(std::uint32_t{}, std::uint32_t{});
      return f(std::uint64_t{}, std::uint64_t{});
    case ElementKind::Bool:
      return f(bool{}, std::uint8_t{});
  }
}

template <class T, class Bits>
double as_double(Bits bits) {
  // A bool is tested as a byte, so a stored 2 also reads as 1.0 and no invalid bool is formed.
  // 64-bit integers beyond 2^53 are rounded to a nearby double.
  if constexpr (std::is_same_v<T, Half>)
    return half_to_double(bits);
  else if constexpr (std::is_same_v<T, bool>)
    return bits != 0 ? 1.0 : 0.0;
  else
    return static_cast<double>(std::bit_cast<T>(bits));
}

// Element kind and the sizes it allows, from a struct-module format character.
bool classify(char code, Py_ssize_t size, ElementKind& kind) {
  auto int_size = [size] { return size == 1 || size == 2 || size == 4 || size == 8; };
  switch (code) {
    case 'd':
      kind = ElementKind::Float;
      return size == 8;
    case 'f':
      kind = ElementKind::Float;
      return size == 4;
    case 'e':
      kind = ElementKind::Float;
      return size == 2;
    case 'b':
      kind = ElementKind::Signed;
      return size == 1;
    case 'B':  // also what a ctypes union or numpy date claims for its raw bytes
      kind = ElementKind::Unsigned;
      return size == 1;
    case 'h':
    case 'i':
    case 'l':
    case 'q':
    case 'n':
      kind = ElementKind::Signed;
      return int_size();
    case 'H':
    case 'I':
    case 'L':
    case 'Q':
    case 'N':
      kind = ElementKind::Unsigned;
      return int_size();
    case '?':
      kind = ElementKind::Bool;
      return size == 1;
    default:
      return false;
  }
}

// True when no suboffset is in use: the buffer is one block of memory.
bool direct(const Py_buffer& view) {
  if (view.suboffsets == nullptr) return true;
  for (int axis = 0; axis < view.ndim; ++axis)
    if (view.suboffsets[axis] >= 0) return false;
  return true;
}

}  // namespace

std::optional<NumericBuffer> NumericBuffer::of(PyObject* obj) {
  if (!PyObject_CheckBuffer(obj) || is_numpy_non_number(obj)) return std::nullopt;
  auto view = std::make_unique<Py_buffer>();
  if (PyObject_GetBuffer(obj, view.get(), PyBUF_RECORDS_RO) != 0) {
    // An exporter that cannot describe itself this way (indirect buffers,
    // numpy dtypes without a buffer format) declines with one of these and
    // is read as the sequence it also is. Anything else (a Ctrl-C landing in
    // an exporter written in Python, as PyPy's ctypes arrays are) is the
    // call's outcome.
    if (!PyErr_ExceptionMatches(PyExc_BufferError) && !PyErr_ExceptionMatches(PyExc_TypeError) &&
        !PyErr_ExceptionMatches(PyExc_ValueError))
      throw_error_already_set();
    PyErr_Clear();
    if (const char* time = numpy_time_array_type(obj))
      type_error(std::string("expected an array of numbers (") + kNumbers + "), got an array of " +
                 time);
    return std::nullopt;
  }
  NumericBuffer b;
  b.view_.reset(view.release());
  // Suboffsets were not asked for; one that gives them all the same is read
  // as a sequence too.
  if (!direct(*b.view_)) return std::nullopt;
  const char* format = b.view_->format != nullptr ? b.view_->format : "B";
  bool swapped = false;
  const char* code = format;
  if (*code == '@' || *code == '=' || *code == '<' || *code == '>' || *code == '!') {
    constexpr bool little = std::endian::native == std::endian::little;
    swapped = (*code == '<' && !little) || ((*code == '>' || *code == '!') && little);
    ++code;
  }
  if (std::strcmp(code, "O") == 0) return std::nullopt;  // Python objects: a plain sequence
  if (code[0] == '\0' || code[1] != '\0' || !classify(code[0], b.view_->itemsize, b.kind_))
    type_error(std::string("expected an array of numbers (") + kNumbers + "), got buffer format '" +
               format + "'");
  b.swapped_ = swapped;
  b.take_layout();
  return b;
}

void NumericBuffer::take_layout() {
  const Py_buffer& v = *view_;
  const Py_ssize_t item = v.itemsize;  // 1, 2, 4 or 8: the format was checked
  if (v.ndim < 0) value_error("buffer with " + std::to_string(v.ndim) + " dimensions");
  if (v.ndim == 0) {
    ndim_ = 0;
    return;
  }
  if (v.shape == nullptr) {
    // Only its length is known: one dimension of whole items.
    ndim_ = 1;
    shape_[0] = v.len / item;
    strides_[0] = item;
    return;
  }
  ndim_ = v.ndim;
  const int kept = std::min(ndim_, 2);
  for (int axis = 0; axis < v.ndim; ++axis)
    if (v.shape[axis] < 0)
      value_error("buffer with a negative extent (" + std::to_string(v.shape[axis]) + ")");
  for (int axis = 0; axis < kept; ++axis) shape_[axis] = v.shape[axis];
  if (v.strides != nullptr) {
    for (int axis = 0; axis < kept; ++axis) strides_[axis] = v.strides[axis];
    return;
  }
  // No strides: C-contiguous, each axis a block of the ones after it. The
  // exporter vouches for len bytes, so the shape must fit in them.
  Py_ssize_t bytes = item;
  bool fits = true;
  for (int axis = v.ndim - 1; axis >= 0; --axis) {
    if (axis < kept) strides_[axis] = bytes;
    if (__builtin_mul_overflow(bytes, v.shape[axis], &bytes)) fits = false;
  }
  if (!fits || bytes > v.len)
    value_error("buffer of " + std::to_string(v.len) + " bytes is too short for its shape");
}

void NumericBuffer::require_dims(int dims, const char* what) const {
  if (ndim_ != dims)
    type_error("expected a " + std::to_string(dims) + "-D " + what + ", got a " +
               std::to_string(ndim_) + "-D buffer");
}

void NumericBuffer::require_integers() const {
  // Bool counts as neither integer kind, so boolean arrays are refused here although read_doubles
  // accepts them.
  if (kind_ != ElementKind::Signed && kind_ != ElementKind::Unsigned)
    type_error(std::string("expected an array of integers, got buffer format '") +
               (view_->format != nullptr ? view_->format : "B") + "'");
}

const double* NumericBuffer::packed_doubles() const {
  if (kind_ != ElementKind::Float || view_->itemsize != 8 || swapped_) return nullptr;
  if (ndim_ > 2) return nullptr;
  Py_ssize_t expected = 8;
  for (int axis = ndim_ - 1; axis >= 0; --axis) {
    if (shape_[axis] > 1 && strides_[axis] != expected) return nullptr;
    expected *= shape_[axis];
  }
  return static_cast<const double*>(view_->buf);
}

void NumericBuffer::read_doubles(std::size_t r, double* out) const {
  const bool two_d = ndim_ == 2;
  const std::size_t n = extent(two_d ? 1 : 0);
  const Py_ssize_t stride = strides_[two_d ? 1 : 0];
  const char* p =
      static_cast<const char*>(view_->buf) + (two_d ? static_cast<Py_ssize_t>(r) * strides_[0] : 0);
  if (kind_ == ElementKind::Float && view_->itemsize == 8 && stride == 8 && !swapped_) {
    if (n > 0) std::memcpy(out, p, n * sizeof(double));
    return;
  }
  dispatch(kind_, view_->itemsize, [&](auto stored, auto bits_tag) {
    using T = decltype(stored);
    using Bits = decltype(bits_tag);
    walk<Bits>(p, n, stride, swapped_,
               [out](std::size_t k, Bits bits) { out[k] = as_double<T>(bits); });
  });
}

std::vector<std::int64_t> NumericBuffer::read_int64() const {
  require_integers();
  std::vector<std::int64_t> out(extent(0));
  const char* p = static_cast<const char*>(view_->buf);
  std::size_t too_big = out.size();  // the first element beyond the range
  dispatch(kind_, view_->itemsize, [&](auto stored, auto bits_tag) {
    using T = decltype(stored);
    using Bits = decltype(bits_tag);
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      walk<Bits>(p, out.size(), strides_[0], swapped_, [&](std::size_t k, Bits bits) {
        const T v = std::bit_cast<T>(bits);
        if constexpr (std::is_same_v<T, std::uint64_t>) {
          if (v > static_cast<std::uint64_t>(INT64_MAX) && too_big == out.size()) too_big = k;
        }
        out[k] = static_cast<std::int64_t>(v);
      });
    }
  });
  if (too_big != out.size()) {
    PyErr_Format(PyExc_OverflowError, "element %zu does not fit a signed 64-bit integer", too_big);
    throw_error_already_set();
  }
  return out;
}

}  // namespace vornik::py
