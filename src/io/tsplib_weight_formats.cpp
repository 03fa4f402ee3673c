/*
 * Translates weight format names to enum values and back, counts the weights each format lists and
 * expands such a list to a full row-major matrix. One table indexed by the enum value serves both
 * directions of the naming. The section reader asks tsplib_weight_count how many numbers to read
 * and passes exactly those to expand_tsplib_weights, so the count and the expansion loops must
 * agree for each format.
 */
#include "io/tsplib_weight_formats.h"

#include <algorithm>
#include <iterator>

#include "common/interruption.h"
#include "io/table_memory.h"

namespace vornik {
namespace {

struct NamedFormat {
  std::string_view name;
  TsplibWeightFormat format;
};

constexpr NamedFormat kWeightFormats[] = {
    {"FUNCTION", TsplibWeightFormat::Function},
    {"FULL_MATRIX", TsplibWeightFormat::FullMatrix},
    {"UPPER_ROW", TsplibWeightFormat::UpperRow},
    {"LOWER_ROW", TsplibWeightFormat::LowerRow},
    {"UPPER_DIAG_ROW", TsplibWeightFormat::UpperDiagRow},
    {"LOWER_DIAG_ROW", TsplibWeightFormat::LowerDiagRow},
    {"UPPER_COL", TsplibWeightFormat::UpperCol},
    {"LOWER_COL", TsplibWeightFormat::LowerCol},
    {"UPPER_DIAG_COL", TsplibWeightFormat::UpperDiagCol},
    {"LOWER_DIAG_COL", TsplibWeightFormat::LowerDiagCol},
};
// This compares only the number of entries. Two entries in swapped order would still compile, and
// tsplib_name would then return the wrong name for both.
static_assert(std::size(kWeightFormats) ==
              static_cast<std::size_t>(TsplibWeightFormat::LowerDiagCol) + 1);

}  // namespace

std::optional<TsplibWeightFormat> tsplib_weight_format_named(std::string_view name) {
  for (const NamedFormat& entry : kWeightFormats)
    if (entry.name == name) return entry.format;
  return std::nullopt;
}

std::string tsplib_weight_format_names() {
  std::string out;
  for (const NamedFormat& entry : kWeightFormats) {
    if (!out.empty()) out += ", ";
    out += entry.name;
  }
  return out;
}

const char* tsplib_name(TsplibWeightFormat format) {
  return kWeightFormats[static_cast<std::size_t>(format)].name.data();
}

// The 64-bit n keeps the products from overflowing for any 32-bit node count. For n = 4 the full
// matrix has 16 weights, a triangle 6 without its diagonal and 10 with it. One of two neighbouring
// numbers is even, so the halving is exact.
std::uint64_t tsplib_weight_count(TsplibWeightFormat f, std::uint64_t n) {
  switch (f) {
    case TsplibWeightFormat::FullMatrix:
      return n * n;
    case TsplibWeightFormat::UpperRow:
    case TsplibWeightFormat::LowerRow:
    case TsplibWeightFormat::UpperCol:
    case TsplibWeightFormat::LowerCol:
      return n * (n - 1) / 2;
    case TsplibWeightFormat::UpperDiagRow:
    case TsplibWeightFormat::LowerDiagRow:
    case TsplibWeightFormat::UpperDiagCol:
    case TsplibWeightFormat::LowerDiagCol:
      return n * (n + 1) / 2;
    case TsplibWeightFormat::Function:
      break;
  }
  return 0;
}

// The n x n matrix that the listed weights describe. A triangle is listed
// row by row (ROW) or column by column (COL); each entry also fills its
// mirror image.
std::vector<double> expand_tsplib_weights(TsplibWeightFormat f, std::size_t n,
                                          const std::vector<double>& v, const std::string& file) {
  // Cells that no listed weight reaches, the diagonal in the formats without one, keep this zero.
  std::vector<double> w = zero_table(n, file);
  std::size_t k = 0;
  auto both = [&](std::size_t p, std::size_t q) {
    // On the diagonal both writes hit the same cell, yet k moves on by one, as the file lists that
    // weight once.
    w[p * n + q] = v[k];
    w[q * n + p] = v[k];
    ++k;
  };
  // Each outer step is a row or a column: an interruption point.
  auto step = [](std::size_t) {
    interruption_point();
    // Always true, so the call can sit in a loop condition without changing where the loop ends.
    return true;
  };
  switch (f) {
    case TsplibWeightFormat::FullMatrix:
      // Copied row by row without mirroring, so weights that differ by direction, as in an ATSP
      // file, are preserved.
      for (std::size_t p = 0; p < n && step(p); ++p)
        std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(p * n), n,
                    w.begin() + static_cast<std::ptrdiff_t>(p * n));
      break;
    case TsplibWeightFormat::UpperRow:
      // For n = 3 the weights v[0], v[1], v[2] go to (0,1), (0,2), (1,2) and their mirror cells.
      for (std::size_t p = 0; p < n && step(p); ++p)
        for (std::size_t q = p + 1; q < n; ++q) both(p, q);
      break;
    case TsplibWeightFormat::LowerRow:
      for (std::size_t p = 0; p < n && step(p); ++p)
        for (std::size_t q = 0; q < p; ++q) both(p, q);
      break;
    case TsplibWeightFormat::UpperDiagRow:
      for (std::size_t p = 0; p < n && step(p); ++p)
        for (std::size_t q = p; q < n; ++q) both(p, q);
      break;
    case TsplibWeightFormat::LowerDiagRow:
      for (std::size_t p = 0; p < n && step(p); ++p)
        for (std::size_t q = 0; q <= p; ++q) both(p, q);
      break;
    case TsplibWeightFormat::UpperCol:
      // For n = 3 this visits (0,1), (0,2), (1,2), the mirror images of LowerRow's (1,0), (2,0),
      // (2,1), so both formats give the same matrix from the same list. LowerCol and UpperRow pair
      // up in the same way.
      for (std::size_t q = 0; q < n && step(q); ++q)
        for (std::size_t p = 0; p < q; ++p) both(p, q);
      break;
    case TsplibWeightFormat::LowerCol:
      for (std::size_t q = 0; q < n && step(q); ++q)
        for (std::size_t p = q + 1; p < n; ++p) both(p, q);
      break;
    case TsplibWeightFormat::UpperDiagCol:
      for (std::size_t q = 0; q < n && step(q); ++q)
        for (std::size_t p = 0; p <= q; ++p) both(p, q);
      break;
    case TsplibWeightFormat::LowerDiagCol:
      for (std::size_t q = 0; q < n && step(q); ++q)
        for (std::size_t p = q; p < n; ++p) both(p, q);
      break;
    case TsplibWeightFormat::Function:
      break;
  }
  return w;
}

}  // namespace vornik
