// A problem copied for copy.copy and copy.deepcopy: its own state, best state
// and move generator, and the evaluation's tables shared, not duplicated (they
// never change), so a copy costs O(n) however large the tables are.
#pragma once

#include <memory>

#include "problem/problem.h"

namespace vornik {

// A Rejection for a problem of an implementation it does not know.
std::unique_ptr<Problem> copy_problem(const Problem& problem);

}  // namespace vornik
