/*
 * Computes the checksum from tables built at compile time. One loop folds in eight bytes a step
 * and a second takes the zero to seven left over; empty input gives 0.
 */
#include "serial/crc32.h"

#include <array>
#include <cstddef>

namespace vornik::serial {
namespace {

// Eight tables, so that the loop takes eight bytes a step (a large problem's
// table saves in hundreds of megabytes).
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][b] = c;
  }
  // Row s holds the effect of a byte followed by s zero bytes, each derived from row s - 1, so s
  // must ascend.
  for (std::size_t b = 0; b < 256; ++b)
    for (std::size_t s = 1; s < 8; ++s) t[s][b] = (t[s - 1][b] >> 8) ^ t[0][t[s - 1][b] & 0xFF];
  return t;
}

constexpr Tables kTables = make_tables();

// Through unsigned char, or where char is signed 0x80 would widen to 0xFFFFFF80 and spoil the
// other bytes.
std::uint32_t byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    const std::uint32_t low = c ^ (byte_at(bytes, at) | byte_at(bytes, at + 1) << 8 |
                                   byte_at(bytes, at + 2) << 16 | byte_at(bytes, at + 3) << 24);
    // The first byte has seven more behind it, hence table 7; the last has none, hence table 0.
    c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
        kTables[4][low >> 24] ^ kTables[3][byte_at(bytes, at + 4)] ^
        kTables[2][byte_at(bytes, at + 5)] ^ kTables[1][byte_at(bytes, at + 6)] ^
        kTables[0][byte_at(bytes, at + 7)];
  }
  for (; at < bytes.size(); ++at) c = kTables[0][(c ^ byte_at(bytes, at)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace vornik::serial
