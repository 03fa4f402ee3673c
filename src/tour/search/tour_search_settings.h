// How the tour search searches: how far each operator looks, whether the
// deeper ones run at all, and how a kick picks its city. One record, filled
// by whoever runs the search; the search cuts each breadth to the
// candidates a city has.
#pragma once

#include <cstdint>

namespace vornik::tour {

struct TourSearchSettings {
  // Candidates tried for t3 and for t5 in a 3-opt move: the deeper level
  // multiplies the work, and the nearest few hold nearly all improvements.
  std::uint32_t third_breadth = 10;
  std::uint32_t fifth_breadth = 6;
  // Candidates tried for t3, t5 and t7 by the sequential 4-opt step (zero:
  // none); t3 and t5 are also bounded by the 3-opt breadth.
  std::uint32_t deep_third = 0, deep_fifth = 0, deep_seventh = 0;
  // How many steps a chain may string together where no single move
  // shortens the tour (zero or one: no chains; at most Chain::kMaxDepth).
  std::uint32_t chain_depth = 0;
  // The candidates a chain's step tries for the edge it adds after its
  // first, second and third removed edge: the deepest level multiplies the
  // work of those above it.
  std::uint32_t chain_breadth[3] = {5, 5, 3};
  // How many random cities a kick draws: it starts at the one whose edge to
  // its successor is the longest beyond its shortest candidate edge (one:
  // wherever the draw falls).
  std::uint32_t kick_draws = 1;
  // Whether each candidate list runs from the nearest city outwards (see
  // SearchView::by_distance).
  bool ranked_by_distance = true;

  // The 4-opt step at the breadths that pay: each level multiplies the work
  // of those above it.
  void use_four_opt() {
    deep_third = 5;
    deep_fifth = 3;
    deep_seventh = 2;
  }
};

}  // namespace vornik::tour
