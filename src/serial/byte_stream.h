// The byte layer of saved objects: fixed-width little-endian numbers, lengths
// checked against what is left before anything is allocated, and every
// malformed input reported as a Rejection that says what and where.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornik::serial {

class ByteWriter {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void u32(std::uint32_t v) { little_endian(v, 4); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) { little_endian(v, 8); }
  void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  // A count, refused when it does not fit the format's 32-bit field.
  void count(std::size_t n, const char* what);
  void f64_list(const std::vector<double>& values);
  void u32_list(const std::vector<std::uint32_t>& values);

  std::string_view written() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  void little_endian(std::uint64_t v, int width) {
    for (int k = 0; k < width; ++k) bytes_.push_back(static_cast<char>(v >> (8 * k)));
  }
  std::string bytes_;
};

class ByteReader {
 public:
  // `what` names the object being restored in every error message.
  // Reading starts at byte `start` (past a frame already checked).
  ByteReader(std::string_view bytes, const char* what, std::size_t start = 0)
      : bytes_(bytes), at_(start), what_(what) {}

  std::uint8_t u8(const char* field);
  bool boolean(const char* field);
  std::uint32_t u32(const char* field);
  std::int32_t i32(const char* field) { return static_cast<std::int32_t>(u32(field)); }
  std::uint64_t u64(const char* field);
  double f64(const char* field);
  // A count of items of at least `item_bytes` each, checked against the
  // bytes left so that a forged count cannot request a huge allocation.
  std::uint32_t count(const char* field, std::size_t item_bytes);
  std::vector<double> f64_list(const char* field);
  std::vector<std::uint32_t> u32_list(const char* field);

  // Fails unless every byte was read.
  void finish();
  [[noreturn]] void fail(const std::string& problem) const;

 private:
  std::uint64_t little_endian(int width, const char* field);

  std::string_view bytes_;
  std::size_t at_ = 0;
  const char* what_;
};

}  // namespace vornik::serial
