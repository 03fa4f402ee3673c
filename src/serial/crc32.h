// The CRC-32 of IEEE 802.3 (the one zlib, zip and PNG use), which seals every
// saved object: any change of up to 32 consecutive bits is certain to show,
// and Python's zlib.crc32 computes the same value.
#pragma once

#include <cstdint>
#include <string_view>

namespace vornik::serial {

std::uint32_t crc32(std::string_view bytes);

}  // namespace vornik::serial
