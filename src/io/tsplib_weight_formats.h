// TSPLIB's EDGE_WEIGHT_FORMATs: how an EXPLICIT file lists its weights (the
// full matrix, or a triangle by rows or by columns, with or without the
// diagonal), and the n x n matrix each listing stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik {

// In the order of their names in the weight-format table.
enum class TsplibWeightFormat : std::uint8_t {
  Function,
  FullMatrix,
  UpperRow,
  LowerRow,
  UpperDiagRow,
  LowerDiagRow,
  UpperCol,
  LowerCol,
  UpperDiagCol,
  LowerDiagCol,
};

std::optional<TsplibWeightFormat> tsplib_weight_format_named(std::string_view name);
// Every name, ", "-separated, for a message.
std::string tsplib_weight_format_names();
const char* tsplib_name(TsplibWeightFormat format);

// Number of weights a format lists for n nodes (0 for FUNCTION).
std::uint64_t tsplib_weight_count(TsplibWeightFormat format, std::uint64_t n);

// The n x n matrix that the listed weights `v` describe (a triangle mirrored,
// a missing diagonal 0); its memory is checked first (io/table_memory.h).
std::vector<double> expand_tsplib_weights(TsplibWeightFormat format, std::size_t n,
                                          const std::vector<double>& v, const std::string& file);

}  // namespace vornik
