// Candidate lists for tour searches: for every city, its nearest cities in
// increasing distance. Built once per evaluation and shared by its copies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vornik {

class Evaluation;

struct NeighborLists {
  std::uint32_t k = 0;  // entries per city
  // At least the largest finite distance between two cities: the scale of a
  // move's rounding error.
  double distance_bound = 0.0;
  // City c's list is cities[c * k, c * k + k), nearest first; ties go to the
  // smaller city number (unless by_distance is false).
  std::vector<std::uint32_t> cities;
  // False for lists in another order, most promising first: a scan cannot
  // stop at the first candidate that is too far.
  bool by_distance = true;

  const std::uint32_t* of(std::uint32_t c) const { return cities.data() + std::size_t{c} * k; }
};

// How the candidates of a city are chosen.
enum class CandidateRule : std::uint8_t {
  Nearest,   // its nearest cities
  Quadrant,  // the two nearest in each quadrant around it (planar points), filled up with the
             // nearest, ranked by distance; other evaluations get the nearest
  Alpha,     // among its 12 nearest (and on the plane the nearest in each quadrant), those
             // whose edges lengthen a minimum 1-tree the least
             // (after 50 steps of 1-tree penalties, fewer above 200,000 cities: 10 at a
             // million), least first; the nearest where that is
             // undefined (fewer than 8 cities, distances that are not finite)
};

// A points evaluation with its cities renumbered along a Hilbert curve, so
// that cities near each other on the plane sit near each other in memory.
struct RenumberedPoints {
  std::vector<std::uint32_t> user_of;      // user_of[internal city] is the user's city
  std::vector<std::uint32_t> internal_of;  // its inverse
  std::shared_ptr<const Evaluation> evaluation;
};

// The renumbered evaluation of a planar points evaluation (built once, shared
// by its copies; its candidate lists are cached on the renumbered one).
std::shared_ptr<const RenumberedPoints> renumbered_points(const Evaluation& e);

// Lists of min(k, n - 1) entries for a tsp evaluation over n cities (a
// complete table, or points: those from a k-d tree), ranked by d(c, x). Reuses the cached lists
// when they hold at least that many entries per city (their first entries are then the wanted
// lists); a caller reads the first `wanted` entries of each list of stride `k`.
std::shared_ptr<const NeighborLists> neighbor_lists(const Evaluation& e, std::uint32_t k);

// Lists of exactly min(k, n - 1) entries per city chosen by `rule`, cached like the nearest
// ones: the last lists of each rule are kept.
std::shared_ptr<const NeighborLists> candidate_lists(const Evaluation& e, CandidateRule rule,
                                                     std::uint32_t k);

}  // namespace vornik
