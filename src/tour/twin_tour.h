// An asymmetric tour over n cities as a symmetric one over 2n: city c is
// entered at c and left at its twin n + c, the two joined by an edge cheaper
// than any other, so every short tour keeps it. The edge from twin n + a to
// b costs d(a, b); an edge between two entries or two exits is infinite, so
// no tour that uses one is ever kept. A symmetric tour made of twin and
// crossing edges only is an asymmetric tour read in one direction, and its
// length is the asymmetric length plus n times the twin edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "tour/array_tour.h"
#include "tour/neighbor_lists.h"

namespace vornik {
class Evaluation;
}

namespace vornik::tour {

struct TwinDistance {
  static constexpr bool kTableRead = true;
  const double* d;  // the asymmetric table, row-major, n by n
  std::size_t n;
  double twin;  // the length of each twin edge
  double operator()(City a, City b) const {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    if (a < n) {
      if (b < n) return kNever;
      return b - n == a ? twin : d[(b - n) * n + a];
    }
    if (b >= n) return kNever;
    return a - n == b ? twin : d[(a - n) * n + b];
  }
};

// The twin edge's length for a table: below every crossing edge by more
// than their whole range, so that removing one never pays for itself within
// a move. Only finite off-diagonal entries count.
double twin_edge_length(const double* d, std::uint32_t n);

// The symmetric tour of an asymmetric order: each city, then its twin.
std::vector<City> twin_order(const std::vector<City>& order);

// The asymmetric order of a tour over twins made of twin and crossing edges,
// read in the direction in which each city comes before its twin, starting
// at `first`.
std::vector<City> asymmetric_order(const std::vector<City>& twins, City first);

// Candidate lists over the 2n twins: each one's twin first, then the `k`
// crossing edges ranked by `rule` (Nearest: by length; Alpha: by how much
// they lengthen a minimum 1-tree over the twins, among the nearest; other
// rules are taken as Nearest). Lists hold k + 1 entries.
std::shared_ptr<const NeighborLists> twin_candidate_lists(const double* d, std::uint32_t n,
                                                          double twin, CandidateRule rule,
                                                          std::uint32_t k);

// The same for an asymmetric tsp evaluation over a complete table, with the
// twin edge's length: built once (O(n^2 log k), reaching an interruption
// point at every twin) and kept in the evaluation's derived cache for the
// rule and length last asked for.
struct TwinLists {
  double twin = 0.0;
  std::shared_ptr<const NeighborLists> lists;
};
TwinLists twin_candidate_lists(const Evaluation& e, CandidateRule rule, std::uint32_t k);

// Whether the twin search takes an asymmetric tsp evaluation over a complete
// table: every entry off the diagonal is finite. Read once (O(n^2), reaching
// an interruption point at every row) and cached like the lists.
bool twin_searchable(const Evaluation& e);

}  // namespace vornik::tour
