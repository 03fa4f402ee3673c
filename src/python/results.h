// Native results as Python values; lists are built at their final length.
#pragma once

#include <cstdint>
#include <vector>

#include "local_search/local_search.h"
#include "python/py_ref.h"

namespace vornik::py {

// An exact, never negative int over all 128 bits.
Ref u128_to_int(unsigned __int128 value);
// One row as an (int, float, float, int) tuple.
Ref row_to_tuple(const RunLogEntry& row);
// A list of ints: the cities of a tour in order.
Ref index_list(const std::vector<std::uint32_t>& values);
// A run log as a list of row tuples.
Ref run_log_to_list(const RunLog& log);

}  // namespace vornik::py
