// The bodies of a TSPLIB file's data sections, read by tokens (records may
// wrap freely). The header parse (io/tsplib.cpp) checks what may precede
// them and hands each the sizes it needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/token_cursor.h"
#include "io/tsplib_weight_formats.h"

namespace vornik {

// NODE_COORD_SECTION: n records "node x y [z]" (`dim` coordinates each) in
// any order, every node once; returns node k's coordinates at k * dim.
std::vector<double> read_tsplib_coords(TokenCursor& in, const std::string& file, std::uint32_t n,
                                       std::uint32_t dim);

// EDGE_WEIGHT_SECTION: the weights `format` lists for n nodes, expanded to
// the n x n matrix (io/tsplib_weight_formats.h).
std::vector<double> read_tsplib_weights(TokenCursor& in, const std::string& file,
                                        TsplibWeightFormat format, std::uint32_t n);

}  // namespace vornik
