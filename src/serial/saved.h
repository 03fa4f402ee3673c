// Whole objects to bytes and back: a frame (mark, format version, kind)
// around the object's codec, sealed by a checksum. Restoring checks the
// checksum and everything it reads and reports malformed data as a
// Rejection; a broken problem or search refuses to be saved the same way.
// Handles are locked while they are read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/handle.h"
#include "local_search/local_search.h"
#include "problem/evaluation.h"
#include "problem/move.h"
#include "serial/envelope.h"
#include "termination/termination_function.h"

namespace vornik::serial {

std::string to_bytes(const TerminationFunction& t);
std::string to_bytes(const MoveType& m);
std::string to_bytes(const Evaluation& e);
std::string to_bytes(const ProblemHandle& p);
std::string to_bytes(const LocalSearchHandle& s);
std::string cooling_to_bytes(double alpha);
std::string iterations_to_bytes(std::uint32_t iterations);

TerminationFunction termination_from_bytes(std::string_view bytes);
MoveType move_type_from_bytes(std::string_view bytes);
Evaluation evaluation_from_bytes(std::string_view bytes);
ProblemHandle problem_from_bytes(std::string_view bytes);
LocalSearchHandle search_from_bytes(std::string_view bytes);
double cooling_from_bytes(std::string_view bytes);
std::uint32_t iterations_from_bytes(std::string_view bytes);

}  // namespace vornik::serial
