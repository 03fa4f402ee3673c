// What frames every saved object: a two-byte mark, the format version and the
// kind of object, so that a restore refuses foreign or newer data by name.
#pragma once

#include <cstdint>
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

inline constexpr std::uint8_t kFormatVersion = 1;

const char* kind_name(SavedKind kind);

// A writer that has already written the frame for `kind`.
ByteWriter begin(SavedKind kind);

// The kind that `bytes` claims to hold, after checking the mark and version.
SavedKind saved_kind(std::string_view bytes);

// A reader positioned after the frame, which must announce `kind`.
ByteReader open(std::string_view bytes, SavedKind kind);

}  // namespace vornik::serial
