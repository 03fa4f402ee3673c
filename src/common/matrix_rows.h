// The one conversion of a row-major n x n table into one vector per row.
#pragma once

#include <cstddef>
#include <vector>

#include "common/interruption.h"

namespace vornik {

// Rows of `flat` (n * n entries, row p at p * n), with an interruption point
// at every row, as every long table build has.
inline std::vector<std::vector<double>> matrix_rows(const std::vector<double>& flat,
                                                    std::size_t n) {
  std::vector<std::vector<double>> rows(n);
  for (std::size_t p = 0; p < n; ++p) {
    interruption_point();
    const auto row = flat.begin() + static_cast<std::ptrdiff_t>(p * n);
    rows[p].assign(row, row + static_cast<std::ptrdiff_t>(n));
  }
  return rows;
}

}  // namespace vornik
