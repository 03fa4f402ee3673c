/*
 * Puts the frame and checksum around an object's bytes and checks them on the way back. Writing
 * starts with begin, lets the caller append the object, and ends with seal. Reading goes through
 * open, which has saved_kind check the four frame bytes, then compares the checksum if the version
 * carries one, and returns a reader limited to the object.
 */
#include "serial/envelope.h"

#include <string>

#include "common/failure.h"
#include "serial/crc32.h"

namespace vornik::serial {
namespace {

constexpr char kMark[2] = {'v', 'k'};
// The mark, the version and the kind.
constexpr std::size_t kFrameBytes = 4;

}  // namespace

const char* kind_name(SavedKind kind) {
  switch (kind) {
    case SavedKind::LocalSearch:
      return "a LocalSearch";
    case SavedKind::Problem:
      return "a Problem";
    case SavedKind::Termination:
      return "a Termination";
    case SavedKind::IterationsPerTemp:
      return "an IterationsPerTemp";
    case SavedKind::Cooling:
      return "a Cooling";
    case SavedKind::Evaluation:
      return "an Evaluation";
    case SavedKind::MoveType:
      return "a MoveType";
  }
  return "an object";
}

ByteWriter begin(SavedKind kind) {
  ByteWriter w;
  w.u8(static_cast<std::uint8_t>(kMark[0]));
  w.u8(static_cast<std::uint8_t>(kMark[1]));
  w.u8(kFormatVersion);
  w.u8(static_cast<std::uint8_t>(kind));
  return w;
}

std::string seal(ByteWriter& w) {
  // The checksum is computed before u32 appends it, so it covers the frame and the object but not
  // itself.
  w.u32(crc32(w.written()));
  return w.take();
}

SavedKind saved_kind(std::string_view bytes) {
  ByteReader r(bytes, "a vornik object");
  // The length is tested first, so that bytes[0] and bytes[1] exist when they are compared.
  if (bytes.size() < 2 || bytes[0] != kMark[0] || bytes[1] != kMark[1])
    r.fail("the data does not start with vornik's mark");
  r.u8("the mark");
  r.u8("the mark");
  const std::uint8_t version = r.u8("the format version");
  if (version != kFormatVersion && version != kUnsealedVersion)
    r.fail("format version " + std::to_string(version) + " is not a version (" +
           std::to_string(kUnsealedVersion) + " to " + std::to_string(kFormatVersion) +
           ") this build reads");
  const std::uint8_t kind = r.u8("the object kind");
  // The range test relies on the kinds being contiguous with MoveType last; a kind appended after
  // it must become the upper bound here.
  if (kind < static_cast<std::uint8_t>(SavedKind::LocalSearch) ||
      kind > static_cast<std::uint8_t>(SavedKind::MoveType))
    r.fail("object kind " + std::to_string(kind) + " is unknown");
  return static_cast<SavedKind>(kind);
}

ByteReader open(std::string_view bytes, SavedKind kind) {
  const SavedKind found = saved_kind(bytes);
  std::string_view body = bytes;
  // Byte 2 exists, since saved_kind has read four bytes.
  if (static_cast<std::uint8_t>(bytes[2]) == kFormatVersion) {
    ByteReader whole(bytes, kind_name(kind), 4);
    if (bytes.size() < kFrameBytes + 4) whole.fail("the data ends inside the checksum");
    // The body keeps the frame because seal's checksum includes it. Of 12 bytes, the body is 0 to
    // 7, the object 4 to 7 and the checksum 8 to 11.
    body = bytes.substr(0, bytes.size() - 4);
    std::uint32_t stored = 0;
    for (int k = 0; k < 4; ++k)
      stored |= std::uint32_t(static_cast<unsigned char>(bytes[body.size() + k])) << (8 * k);
    if (stored != crc32(body))
      whole.fail("the checksum does not match: the data was altered or damaged");
  }
  ByteReader r(body, kind_name(kind), kFrameBytes);
  if (found != kind) r.fail(std::string("the data holds ") + kind_name(found) + " instead");
  return r;
}

}  // namespace vornik::serial
