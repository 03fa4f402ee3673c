/*
 * Encodes and decodes the numbers, counts and lists that saved objects consist of. The reader
 * keeps one position, at_, which little_endian advances, so fields must be read in the order they
 * were written. A list is a 32-bit count followed by its items, and a failed check in the reader
 * ends in fail, which throws.
 */
#include "serial/byte_stream.h"

#include "common/failure.h"

namespace vornik::serial {

void ByteWriter::count(std::size_t n, const char* what) {
  if (n > 0xFFFFFFFFu)
    throw Rejection(std::string("cannot save ") + what + ": more than 4294967295 items");
  u32(static_cast<std::uint32_t>(n));
}

void ByteWriter::f64_list(const std::vector<double>& values) {
  count(values.size(), "a list of numbers");
  for (double v : values) f64(v);
}

void ByteWriter::u32_list(const std::vector<std::uint32_t>& values) {
  count(values.size(), "a list of positions");
  for (std::uint32_t v : values) u32(v);
}

void ByteReader::fail(const std::string& problem) const {
  throw Rejection(std::string("cannot restore ") + what_ + ": " + problem + " (at byte " +
                  std::to_string(at_) + " of " + std::to_string(bytes_.size()) + ")");
}

std::uint64_t ByteReader::little_endian(int width, const char* field) {
  // The difference is unsigned, so at_ must not lie past the end: the starting position has to be
  // within the data, and this check keeps later reads there.
  if (bytes_.size() - at_ < static_cast<std::size_t>(width))
    fail(std::string("the data ends inside ") + field);
  // The bytes 2C 01 00 00 give 0x2C + (0x01 << 8) = 300. Going through unsigned char keeps a byte
  // of 0x80 or more from sign-extending over the higher ones.
  std::uint64_t v = 0;
  for (int k = 0; k < width; ++k)
    v |= std::uint64_t(static_cast<unsigned char>(bytes_[at_ + k])) << (8 * k);
  at_ += static_cast<std::size_t>(width);
  return v;
}

std::uint8_t ByteReader::u8(const char* field) {
  return static_cast<std::uint8_t>(little_endian(1, field));
}

bool ByteReader::boolean(const char* field) {
  const std::uint8_t v = u8(field);
  if (v > 1) fail(std::string(field) + " is " + std::to_string(v) + ", not a flag (0 or 1)");
  return v == 1;
}

std::uint32_t ByteReader::u32(const char* field) {
  return static_cast<std::uint32_t>(little_endian(4, field));
}

std::uint64_t ByteReader::u64(const char* field) { return little_endian(8, field); }

double ByteReader::f64(const char* field) {
  const std::uint64_t bits = u64(field);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::uint32_t ByteReader::count(const char* field, std::size_t item_bytes) {
  const std::uint32_t n = u32(field);
  // Dividing avoids the overflow that n * item_bytes could have: with 20 bytes left and 8 per
  // item, 2 passes and 3 fails. An item_bytes of 0 skips the check.
  if (item_bytes > 0 && n > (bytes_.size() - at_) / item_bytes)
    fail(std::string(field) + " " + std::to_string(n) + " exceeds what the data holds");
  return n;
}

std::vector<double> ByteReader::f64_list(const char* field) {
  std::vector<double> values(count(field, 8));
  for (double& v : values) v = f64(field);
  return values;
}

std::vector<std::uint32_t> ByteReader::u32_list(const char* field) {
  std::vector<std::uint32_t> values(count(field, 4));
  for (std::uint32_t& v : values) v = u32(field);
  return values;
}

void ByteReader::finish() {
  if (at_ != bytes_.size())
    fail(std::to_string(bytes_.size() - at_) + " unread bytes after the end");
}

}  // namespace vornik::serial
