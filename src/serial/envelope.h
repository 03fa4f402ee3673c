// What frames every saved object: a two-byte mark, the format version and the
// kind of object, so that a restore refuses foreign or newer data by name;
// then the object, and last the CRC-32 of everything before it, so that a
// restore refuses data altered anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "serial/byte_stream.h"

namespace vornik::serial {

// Stored as one byte; never renumber, only append.
enum class SavedKind : std::uint8_t {
  LocalSearch = 1,
  Problem = 2,
  Termination = 3,
  IterationsPerTemp = 4,
  Cooling = 5,
  Evaluation = 6,
  MoveType = 7,
};

// The version written. Version 1, the same frame and objects without the
// checksum, is still read, unchecked.
inline constexpr std::uint8_t kFormatVersion = 2;
inline constexpr std::uint8_t kUnsealedVersion = 1;

const char* kind_name(SavedKind kind);

// A writer that has already written the frame for `kind`.
ByteWriter begin(SavedKind kind);

// The bytes written to `w` since begin, followed by their checksum.
std::string seal(ByteWriter& w);

// The kind that `bytes` claims to hold, after checking the mark and version.
SavedKind saved_kind(std::string_view bytes);

// A reader positioned after the frame and ending before the checksum, once
// the checksum matches; the data must announce `kind`.
ByteReader open(std::string_view bytes, SavedKind kind);

}  // namespace vornik::serial
