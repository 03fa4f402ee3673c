// The evaluation of a TSPLIB instance: a coordinate instance beyond a few
// thousand cities keeps its points (the tour over points: O(n) memory, the
// same values), every other instance becomes its full table.
#pragma once

#include <cstdint>
#include <string>

#include "io/tsplib.h"
#include "problem/evaluation.h"

namespace vornik {

enum class TsplibStorage : std::uint8_t {
  Automatic,  // points above kTsplibPointsAbove cities, the table otherwise
  Table,
  Points,  // refused (Rejection naming the file) for EXPLICIT weights
};

// 5000 cities make a 200 MB table; the tour over points reads a distance in
// about the time of a table read that misses the cache, which a table of
// that size mostly does.
inline constexpr std::uint32_t kTsplibPointsAbove = 5000;

Evaluation tsplib_evaluation(TsplibInstance instance, const std::string& file,
                             TsplibStorage storage = TsplibStorage::Automatic);

}  // namespace vornik
