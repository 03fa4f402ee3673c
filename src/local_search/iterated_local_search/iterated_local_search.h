// Iterated local search: descend to a local optimum, kick the state, descend
// again, keep the result when it is no worse, else return to the state before
// the kick; repeated until the termination function stops it.
//
// A symmetric tsp problem being minimised runs on a tour with candidate
// lists (2-opt, Or-opt, 3-opt, segment-exchange kicks) and also keeps a
// result slightly worse than the tour before the kick, ending on the best
// tour seen; every other problem descends by the best move of its own move
// type and kicks with random moves of it. A bin_packing problem being
// minimised runs on bins (bin_run.h): items move and exchange between bins,
// and each round tries to empty one more bin.
#pragma once

#include <cstdint>
#include <optional>

#include "local_search/search_base.h"
#include "problem/rng.h"
#include "tour/neighbor_lists.h"

namespace vornik {

struct RenumberedPoints;

class ArrayProblem;

struct IteratedLocalSearchOptions {
  // Candidate cities per city on a tour.
  std::uint32_t neighbors = 6;
  // How those candidates are chosen. Alpha-nearness leaves out edges no
  // short tour uses and tries first those a short tour likely uses, so six
  // such candidates reach shorter tours within the same time than the ten
  // nearest, at a small cost to build (bench/candidate_lists.md).
  CandidateRule candidates = CandidateRule::Alpha;
  // Longest segment a tour kick moves. Long segments make kicks that the
  // descent cannot simply take back, which pays more than cheap small ones.
  std::uint32_t kick_span = 100;
  // The share of kicks whose segments are instead up to `long_kick_span`
  // cities long. On an instance of clusters, a tour early in a run can route
  // through a run of clusters in a poor order that short kicks never undo;
  // long kicks reorder such runs (bench/tour_kicks.md).
  double long_kick_share = 0.25;
  std::uint32_t long_kick_span = 300;
  // How many random cities a kick draws to start at the one whose edge to its
  // successor is the longest beyond its shortest candidate edge (one: a
  // uniformly random city): such an edge marks where the tour most likely has
  // room to improve (bench/tour_kicks.md).
  std::uint32_t kick_draws = 3;
  // How much longer than the tour before the kick a tour after the kick and
  // descent may be and still be kept, as a fraction of the best tour's mean
  // edge, at the start of a run (zero: never longer). Taking only
  // shorter-or-equal tours leaves the search circling one deep local optimum;
  // a small step up lets it walk out.
  double worse_margin = 0.3;
  // The share of kicks the margin steers towards keeping while longer (zero:
  // the margin stays fixed). The margin that walks best is about half as
  // large on clustered instances as on uniform ones; both keep about this
  // share of kicks at their best margin (bench/tour_margin.md).
  double worse_rate = 0.013;
  // Whether the tour search's 3-opt step, run where 2-opt and Or-opt find
  // nothing, also goes one level deeper to sequential 4-opt moves: fewer
  // kicks, each of which reaches further (bench/tour_chains.md).
  bool four_opt = true;
  // How many steps (sequential moves of up to four exchanges) the tour
  // search may string into one move where no single 2-opt, Or-opt, 3-opt or
  // 4-opt move shortens the tour: a step that does not pay yet is made, and
  // the next one starts from the edge it added; that finds what single moves
  // miss, at the cost of kicks (bench/tour_chains.md). Zero or one: no chains.
  std::uint32_t chain_depth = 5;
  // Whether the best tour takes over each stretch of the current tour that
  // runs through the same cities between the same two ends on a shorter
  // path. The current tour walks on as before, so at a given number of kicks
  // the result is never longer; it is shorter on most runs
  // (bench/tour_merge.md).
  bool merge_best = true;
  // After this many kicks per city without a shorter best tour, a shake takes
  // the walk back to the best tour and keeps the next `shake_kicks` kicks per
  // city whatever they cost (zero: never).
  // The walk otherwise stays in one basin of the landscape, whatever the
  // seed; shaken, most runs leave it for shorter tours (bench/tour_shake.md).
  double shake_after = 5.0;
  double shake_kicks = 0.5;
  // Random moves per kick on other problems.
  std::uint32_t kick_moves = 3;
};

// The most random moves one kick on other problems may make: each is
// recorded so that a kick can be undone, and a kick far longer than this is a
// restart rather than a kick.
inline constexpr std::uint32_t kMaxKickMoves = 1u << 16;
// The most cities a tour kick may draw to choose where it starts: a kick's
// work grows with them, and more than a few already pick nearly the same
// city every time.
inline constexpr std::uint32_t kMaxKickDraws = 1u << 10;
// The most kicks per city a shake may wait, or last: enough for any run, and
// small enough that kicks per city times the cities fit a 64-bit count.
inline constexpr double kMaxKicksPerCity = 1e6;

// Refuses (Rejection, naming the option and its value) options a search
// cannot run with. The constructor checks its options here, and so does a
// search restored from saved data, through the constructor.
void check_options(const IteratedLocalSearchOptions& options);

class RunFrame;

class IteratedLocalSearch final : public SearchBase {
 public:
  // Without a seed the generator starts from operating-system entropy.
  // Refuses options that check_options refuses.
  IteratedLocalSearch(ProblemHandle problem, const TerminationFunction& termination, bool minimize,
                      std::optional<std::uint64_t> seed, IteratedLocalSearchOptions options = {});

 private:
  friend class serial::SearchCodec;

  RunLog run_locked(Problem& problem, bool log, RunControl& control) override;
  template <class Dist>
  RunLog run_tour(ArrayProblem& problem, Dist dist, bool log, RunControl& control,
                  Dist (*renumbered_dist)(const RenumberedPoints&) = nullptr);
  RunLog run_asymmetric_tour(ArrayProblem& problem, bool log, RunControl& control);
  RunLog run_bins(ArrayProblem& problem, bool log, RunControl& control);
  RunLog run_moves(Problem& problem, bool log, RunControl& control);
  // The same within a frame that has started on the problem's state.
  RunLog run_moves(Problem& problem, RunFrame& frame);

  IteratedLocalSearchOptions options_;
  // Advances across runs, so a second run continues the random sequence.
  Xoshiro128pp random_;
};

}  // namespace vornik
