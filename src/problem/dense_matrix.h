// A square table stored row-major in one block: the shape every fast path of
// the evaluations uses, and what a caller with the data already in one block
// (an array read through the buffer protocol) hands over without a copy.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vornik {

struct DenseMatrix {
  std::uint32_t n = 0;
  std::vector<double> values;  // n * n entries, row p at p * n
  // Whether values[p][q] == values[q][p] for every p != q, when already known.
  std::optional<bool> symmetric;
};

// True when m[p][q] == m[q][p] for every p != q (a NaN never equals).
bool is_symmetric(const DenseMatrix& m);

// A copy of the n x n doubles at `packed` (row-major, no gaps): one
// sequential pass, then the symmetry test over the copy.
DenseMatrix dense_copy(const double* packed, std::uint32_t n);

}  // namespace vornik
