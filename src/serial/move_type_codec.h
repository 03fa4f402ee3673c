// Saving and restoring a move type: kind, size, generator state and whether
// that state came from a seed; a MultiNeighbor's members and weights.
#pragma once

#include "problem/move.h"
#include "serial/byte_stream.h"

namespace vornik::serial {

void save_move_type(ByteWriter& w, const MoveType& m);
MoveType load_move_type(ByteReader& r);

}  // namespace vornik::serial
