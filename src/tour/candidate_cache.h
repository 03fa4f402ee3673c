// What an evaluation's derived cache holds for the tour layer, which all its
// copies share. Evaluations never change, so lists built for one are valid
// for every copy; each entry is stored only once complete, so a build that
// is stopped leaves nothing half-made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tour/neighbor_lists.h"

namespace vornik {

struct CandidateCache {
  std::shared_ptr<const NeighborLists> lists;
  // The other kinds of lists, each for the one length last asked for.
  std::shared_ptr<const NeighborLists> quadrant, alpha;
  // Planar points renumbered along a curve for large tours.
  std::shared_ptr<const RenumberedPoints> renumbered;
  // Asymmetric tables searched over twins (tour/twin_tour.h): whether every
  // entry off the diagonal is finite, the twin edge's length, and the twin
  // lists last asked for with their rule.
  std::optional<bool> twin_searchable;
  double twin_edge = 0.0;
  std::shared_ptr<const NeighborLists> twin_lists;
  CandidateRule twin_rule = CandidateRule::Nearest;
};

}  // namespace vornik
