// The tabu scan the plain way: try every move (apply, hash, undo) in list
// order. O(n) per move, but a direct reading of the rule, so the fast
// selection is held to it by the tests and timed against it by the bench.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>

#include "local_search/tabu_search/admissible_move.h"
#include "problem/problem.h"

namespace vornik::testing_support {

// The last states reached, oldest first, kept exactly as the rule reads: at
// `size` entries or more the oldest goes before the new one comes in.
struct PlainTabuList {
  std::uint32_t size;
  std::deque<std::uint64_t> entries;

  void push(std::uint64_t hash) {
    if (entries.size() >= size && !entries.empty()) entries.pop_front();
    entries.push_back(hash);
  }
  bool contains(std::uint64_t hash) const {
    return std::find(entries.begin(), entries.end(), hash) != entries.end();
  }
};

inline std::optional<AdmissibleMove> written_tabu_scan(Problem& problem, const PlainTabuList& tabu,
                                                       bool minimize) {
  double best_delta = minimize ? DBL_MAX : -DBL_MAX;
  std::optional<AdmissibleMove> best;
  for (const Move m : problem.get_all_mov()) {
    const double delta = problem.delta_eval(m);
    problem.do_mov(m);
    const std::uint64_t hash = problem.hash();
    problem.do_mov(m);
    if (tabu.contains(hash)) continue;
    if ((minimize ? delta <= best_delta : delta >= best_delta) || std::isnan(delta)) {
      best_delta = delta;
      best = AdmissibleMove{m, delta, hash};
    }
  }
  return best;
}

}  // namespace vornik::testing_support
