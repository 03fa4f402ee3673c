// Saving and restoring a search: which algorithm, its goal and settings, its
// own criterion, a copy of its problem, and what it carries from run to run
// (the neighbourhood index of variable neighbourhood search, the temperature
// annealing cooled to, the generators of iterated local search and iterated
// greedy). Robust tabu search keeps no generator between runs: its seed, or
// its absence, is a setting.
#pragma once

#include <memory>

#include "local_search/local_search.h"
#include "serial/byte_stream.h"

namespace vornik {
class SearchBase;
}

namespace vornik::serial {

class SearchCodec {
 public:
  static void save(ByteWriter& w, const LocalSearch& s);
  static std::unique_ptr<LocalSearch> load(ByteReader& r);

 private:
  // The goal, the criterion and the problem, which every search has.
  static void save_common(ByteWriter& w, std::uint8_t tag, const SearchBase& s);
};

}  // namespace vornik::serial
