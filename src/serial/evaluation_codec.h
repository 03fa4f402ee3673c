// Saving and restoring an evaluation as its kind plus the data its
// constructor takes (numbers, lists and tables); restoring calls that
// constructor, so every derived table is rebuilt and checked as at creation.
#pragma once

#include "problem/evaluation.h"
#include "serial/byte_stream.h"

namespace vornik::serial {

void save_evaluation(ByteWriter& w, const Evaluation& e);
Evaluation load_evaluation(ByteReader& r);

}  // namespace vornik::serial
