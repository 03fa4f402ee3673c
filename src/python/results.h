// Native results as Python values; lists are built at their final length.
#pragma once

#include "python/py_ref.h"
#include "local_search/local_search.h"

namespace vornik::py {

// An exact, never negative int over all 128 bits.
Ref u128_to_int(unsigned __int128 value);
// A list of (int, float, float, int) tuples.
Ref run_log_to_list(const RunLog& log);

}  // namespace vornik::py
