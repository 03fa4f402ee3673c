/*
 * Reads the numbers of the two data sections from the header parser's cursor, which therefore
 * stands behind the section when they return. How many numbers to read is settled beforehand, by n
 * and dim or by the weight format. Both readers first collect values in file order; coordinates
 * are then placed by node number, and weights go to expand_tsplib_weights.
 */
#include "io/tsplib_sections.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/failure.h"

namespace vornik {

std::vector<double> read_tsplib_coords(TokenCursor& in, const std::string& file, std::uint32_t n,
                                       std::uint32_t dim) {
  static const char* const kAxis[] = {"x", "y", "z"};
  // Records are kept in reading order and placed by node number at the end,
  // so memory follows what the file holds, not what DIMENSION claims.
  std::vector<std::uint32_t> nodes;
  // Repeated nodes are noticed only after all records are read, when the cursor has moved on, so
  // each record's line is remembered.
  std::vector<std::size_t> node_lines;
  std::vector<double> values;
  for (std::uint32_t r = 0; r < n; ++r) {
    double id = 0.0;
    if (!in.next_number(id))
      in.fail_expected("a node number (node " + std::to_string(r + 1) + " of " + std::to_string(n) +
                       " in NODE_COORD_SECTION)");
    // Written as a negated conjunction so that a NaN fails too. What passes is a whole number in
    // 1..n, which the cast below converts exactly.
    if (!(id >= 1.0 && id <= n && id == std::floor(id)))
      in.fail_found("a node number from 1 to " + std::to_string(n) + " in NODE_COORD_SECTION");
    nodes.push_back(static_cast<std::uint32_t>(id) - 1);
    node_lines.push_back(in.line());
    for (std::uint32_t c = 0; c < dim; ++c) {
      double v = 0.0;
      if (!in.next_number(v))
        in.fail_expected(std::string("the ") + kAxis[c] + " coordinate of node " +
                         std::to_string(nodes.back() + 1));
      values.push_back(v);
    }
  }
  in.expect_line_end("after the last node of NODE_COORD_SECTION");
  std::vector<std::size_t> seen(n, 0);  // line of each node's record, 0 = none yet
  std::vector<double> coords(static_cast<std::size_t>(n) * dim, 0.0);
  for (std::size_t r = 0; r < nodes.size(); ++r) {
    const std::uint32_t k = nodes[r];
    // There are n records with numbers in 1..n, so if none repeats, every node has been given its
    // coordinates.
    if (seen[k] != 0)
      throw FormatError(file, node_lines[r],
                        "node " + std::to_string(k + 1) + " appears again (first on line " +
                            std::to_string(seen[k]) + ")");
    seen[k] = node_lines[r];
    // With dim 2, a first record for node 3 (r = 0, k = 2) copies values 0 and 1 to coords 4 and
    // 5.
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(r * dim), dim,
                coords.begin() + static_cast<std::ptrdiff_t>(std::size_t{k} * dim));
  }
  return coords;
}

std::vector<double> read_tsplib_weights(TokenCursor& in, const std::string& file,
                                        TsplibWeightFormat format, std::uint32_t n) {
  // UPPER_ROW with 4 nodes gives 6; with 1 node it gives 0, and the loop reads nothing.
  const std::uint64_t count = tsplib_weight_count(format, n);
  std::vector<double> values;
  for (std::uint64_t k = 0; k < count; ++k) {
    double v = 0.0;
    if (!in.next_number(v))
      in.fail_expected("weight " + std::to_string(k + 1) + " of " + std::to_string(count) + " (" +
                       tsplib_name(format) + ", DIMENSION " + std::to_string(n) + ")");
    values.push_back(v);
  }
  in.expect_line_end("after the last weight of EDGE_WEIGHT_SECTION");
  return expand_tsplib_weights(format, n, values, file);
}

}  // namespace vornik
