// Native results as Python values; lists are built at their final length.
#pragma once

#include <cstdint>
#include <vector>

#include "local_search/local_search.h"
#include "python/py_ref.h"

namespace vornik::py {

// An exact, never negative int over all 128 bits.
Ref u128_to_int(unsigned __int128 value);
// A list of ints: the cities of a tour in order.
Ref index_list(const std::vector<std::uint32_t>& values);
// A list of (int, float, float, int) tuples.
Ref run_log_to_list(const RunLog& log);

}  // namespace vornik::py
