// What a tour run takes from its options, its size and its clock: the tour
// search's settings, the tour's representation, staged candidate lists and
// the renumbering of many planar points.
#pragma once

#include <cstdint>

#include "local_search/iterated_local_search/iterated_local_search.h"
#include "tour/neighbor_lists.h"
#include "tour/search/tour_search_settings.h"

namespace vornik::ils {

using namespace vornik::tour;

// The tour search's settings for the run's options, over lists that are
// ranked by distance or not.
inline TourSearchSettings tour_search_settings(const IteratedLocalSearchOptions& options,
                                               bool ranked_by_distance) {
  TourSearchSettings settings;
  settings.ranked_by_distance = ranked_by_distance;
  if (options.four_opt) settings.use_four_opt();
  settings.chain_depth = options.chain_depth;
  settings.kick_draws = options.kick_draws;
  return settings;
}

// Tours from this many cities on are held as a SegmentTour, whose reversals
// cost O(sqrt n) in place of the array's O(n); below it the array is faster
// (bench/scale/results.md).
constexpr std::uint32_t kSegmentTourFrom = 50000;

// Alpha lists over many cities take longer than a short run has: from
// this many cities on, a run whose clock leaves it less than
// kStagedSecondsPerCity * n seconds descends first over the quadrant lists
// (about a sixth of the build time) and builds the alpha lists after that
// descent, if its time allows (bench/scale/results.md).
constexpr std::uint32_t kStagedFrom = 200000;
constexpr double kStagedSecondsPerCity = 40e-6;

// Planar points from this many cities on are searched renumbered along a
// Hilbert curve (renumbered_points): the candidate build and the descents
// then read memory mostly in order (bench/scale/results.md). The tour
// handed back and every value logged are the user's.
constexpr std::uint32_t kRenumberFrom = 500000;

// Whether a run over n cities with these candidates and this much time
// left starts on the quadrant lists.
inline bool staged_candidates(std::uint32_t n, CandidateRule rule, double seconds_left) {
  return rule == CandidateRule::Alpha && n >= kStagedFrom &&
         seconds_left < kStagedSecondsPerCity * n;
}

// Whether the first descent of a run makes a pass without chains over the
// whole tour before the full one: in a staged run, with chains. At 10^6
// cities that pass takes the greedy tour to about 1.03 times the BHH estimate
// in about a sixth of the full descent's time (bench/scale/results.md).
inline bool staged_first_pass(bool staged, std::uint32_t chain_depth) {
  return staged && chain_depth > 1;
}

}  // namespace vornik::ils
