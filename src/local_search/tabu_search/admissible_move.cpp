#include "local_search/tabu_search/admissible_move.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "common/failure.h"

namespace vornik {

// Why ranking gives the same move as trying every move in list order.
//
// The plain scan walks the moves in enumeration order, skips tabu ones, and
// lets an admissible move with delta d take the place when d <= best
// (d >= best when maximising) or d is NaN, starting from best = DBL_MAX
// (-DBL_MAX). Negating the deltas when maximising turns the second rule into
// the first, so take the minimising case:
//
// 1. A NaN always takes the place, and once best is NaN no comparison with it
//    holds, so only a later NaN takes over. If an admissible move has a NaN
//    delta, the last such move is chosen.
// 2. Otherwise best never rises. Let d* be the least admissible delta not
//    above DBL_MAX and m* the last admissible move with delta d*. Whenever
//    m* is reached, best is DBL_MAX or an earlier admissible delta, both
//    >= d*, so m* takes the place; a later move could take over only with a
//    delta <= d*, that is equal to d*, and m* is the last of those. So m* is
//    chosen. (-0 and +0 compare equal and count as a tie.)
// 3. A delta of +infinity never passes d <= DBL_MAX and is never chosen; if
//    every admissible move has one, nothing is chosen.
//
// Hence the plain scan chooses the first admissible move in this ranking:
// NaN deltas from the last listed to the first, then deltas ascending with
// equal deltas from the last listed to the first, +infinity left out.
// Visiting candidates in that order and stopping at the first whose state is
// not tabu picks the same move, hashing only the candidates visited.
namespace {

using Candidate = AdmissibleMoveFinder::Candidate;

bool ranks_ahead(const Candidate& a, const Candidate& b) {
  const bool a_nan = std::isnan(a.key);
  const bool b_nan = std::isnan(b.key);
  if (a_nan != b_nan) return a_nan;
  if (!a_nan && a.key != b.key) return a.key < b.key;
  return a.order > b.order;
}

}  // namespace

AdmissibleMoveFinder::AdmissibleMoveFinder(std::size_t batch_size)
    : batch_size_(batch_size == 0 ? 1 : batch_size) {
  batch_.reserve(batch_size_);
}

std::optional<AdmissibleMove> AdmissibleMoveFinder::find(Problem& problem,
                                                         const MoveType& move_type,
                                                         const std::vector<double>& deltas,
                                                         const TabuList& tabu, bool minimize) {
  if (deltas.size() != move_type.move_count())
    throw InternalFailure("tabu search: delta count does not match the neighbourhood");
  const double sign = minimize ? 1.0 : -1.0;
  constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

  bool has_threshold = false;
  Candidate threshold{};
  for (;;) {
    // Gather the batch_size_ best-ranked candidates that rank behind the
    // previous batch, in a heap whose top is the worst of them.
    batch_.clear();
    // Keys above this cannot enter: +infinity never, and once the batch is
    // full nothing ranked behind its worst member. NaN keys always look.
    double reject_above = DBL_MAX;
    std::size_t order = 0;
    move_type.for_each_move([&](std::uint32_t i, std::uint32_t j) {
      const std::size_t k = order++;
      const double delta = deltas[k];
      const double key = sign * delta;
      if (key > reject_above) return;
      const Candidate c{key, k, Move{i, j}, delta};
      if (has_threshold && !ranks_ahead(threshold, c)) return;
      if (batch_.size() < batch_size_) {
        batch_.push_back(c);
        std::push_heap(batch_.begin(), batch_.end(), ranks_ahead);
      } else if (ranks_ahead(c, batch_.front())) {
        std::pop_heap(batch_.begin(), batch_.end(), ranks_ahead);
        batch_.back() = c;
        std::push_heap(batch_.begin(), batch_.end(), ranks_ahead);
      } else {
        return;
      }
      if (batch_.size() == batch_size_) {
        const double worst = batch_.front().key;
        reject_above = std::isnan(worst) ? kMinusInf : worst;
      }
    });
    std::sort_heap(batch_.begin(), batch_.end(), ranks_ahead);
    for (const Candidate& c : batch_) {
      const std::uint64_t hash = problem.hash_after(c.move);
      if (!tabu.contains(hash)) return AdmissibleMove{c.move, c.delta, hash};
    }
    // A short batch held every remaining candidate.
    if (batch_.size() < batch_size_) return std::nullopt;
    threshold = batch_.back();
    has_threshold = true;
  }
}

}  // namespace vornik
