/*
 * Hashes a message by absorbing it eight bytes at a time into four 64-bit words and folding those
 * into one digest. Both entry points drive a fresh Sip object: block() for the full eight-byte
 * groups, then finish() once with the remainder. The word version must give the digest that
 * siphash13 gives for the same words laid out contiguously in memory.
 */
#include "problem/siphash.h"

#include <bit>
#include <cstring>

namespace vornik {
namespace {

std::uint64_t load_le(const unsigned char* p, std::size_t len) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < len; ++k) v |= static_cast<std::uint64_t>(p[k]) << (8 * k);
  return v;
}

class Sip {
 public:
  void block(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  // `tail` holds the last len % 8 bytes, little-endian.
  std::uint64_t finish(std::uint64_t tail, std::size_t len) {
    // A tail of at most seven bytes leaves the top byte free for the length modulo 256, so a short
    // message and the same one with a zero byte appended differ here.
    block(tail | (static_cast<std::uint64_t>(len & 0xff) << 56));
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  // Initial state for k0 = k1 = 0.
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
};

// Two words as eight message bytes: each word's bytes in machine order.
std::uint64_t pair_block(std::uint32_t lo, std::uint32_t hi) {
  unsigned char bytes[8];
  std::memcpy(bytes, &lo, 4);
  std::memcpy(bytes + 4, &hi, 4);
  return load_le(bytes, 8);
}

std::uint64_t word_tail(std::uint32_t w) {
  unsigned char bytes[4];
  std::memcpy(bytes, &w, 4);
  return load_le(bytes, 4);
}

}  // namespace

std::uint64_t siphash13(const void* data, std::size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  Sip s;
  const std::size_t whole = len - len % 8;
  for (std::size_t k = 0; k < whole; k += 8) s.block(load_le(p + k, 8));
  return s.finish(load_le(p + whole, len % 8), len);
}

std::uint64_t siphash13_words(std::uint32_t head, const std::uint32_t* words, std::size_t count) {
  Sip s;
  const std::size_t len = 4 * (count + 1);
  // Message words: head, words[0], words[1], ...; pairs make blocks.
  std::size_t k = 0;
  // With no words the pointer is not read, so it may be null.
  if (count == 0) return s.finish(word_tail(head), len);
  s.block(pair_block(head, words[0]));
  k = 1;
  // head was paired with words[0], so the remaining pairs start at odd indices. With count = 4,
  // words[1] and words[2] make a block and words[3] is the tail; with count = 3 nothing is left
  // over and the tail is 0.
  for (; k + 1 < count; k += 2) s.block(pair_block(words[k], words[k + 1]));
  return s.finish(k < count ? word_tail(words[k]) : 0, len);
}

}  // namespace vornik
