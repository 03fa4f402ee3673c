// SipHash-1-3 with both 64-bit keys zero: the fingerprint of a problem's
// state. Fingerprints are compared within one process and never stored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornik {

// Digest of `len` bytes.
std::uint64_t siphash13(const void* data, std::size_t len);

// Digest of `head` followed by `count` words, each fed as its four bytes in
// the machine's byte order, without building the message.
std::uint64_t siphash13_words(std::uint32_t head, const std::uint32_t* words, std::size_t count);

}  // namespace vornik
