/*
 * Finds the problem's concrete type at run time and copy-constructs it; anything that is not an
 * ArrayProblem is refused with a Rejection.
 */
#include "problem/problem_copy.h"

#include "common/failure.h"
#include "problem/array_problem.h"

namespace vornik {

std::unique_ptr<Problem> copy_problem(const Problem& problem) {
  const auto* array = dynamic_cast<const ArrayProblem*>(&problem);
  if (array == nullptr) throw Rejection("cannot copy a Problem of an unknown implementation");
  return std::make_unique<ArrayProblem>(*array);
}

}  // namespace vornik
