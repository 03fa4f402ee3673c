// The cheaper passes of the tour search (descend_with): each is the full
// descent with the operators above it switched off, move for move, and the
// 2-opt and Or-opt pass ends where no 2-opt move over the lists pays (a
// scan of every such move on the plain order).
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "local_search/iterated_local_search/tour_run.h"
#include "tour/search/tour_search.h"
#include "tour_test_support.h"

namespace vornik {
namespace {

using namespace testing_support;
using namespace tour_testing;
using tour::City;
using tour::TourMoves;

constexpr std::uint32_t kLists = 8;

struct Instance {
  Matrix d;
  std::vector<City> lists, start;
};

Instance random_instance(std::uint64_t seed, std::uint32_t n) {
  std::mt19937_64 rng(seed);
  Instance in{random_plane(rng, n), {}, std::vector<City>(n)};
  const std::vector<City> all = full_lists(in.d);
  for (City c = 0; c < n; ++c)
    in.lists.insert(in.lists.end(), all.begin() + std::size_t{c} * (n - 1),
                    all.begin() + std::size_t{c} * (n - 1) + kLists);
  std::iota(in.start.begin(), in.start.end(), City{0});
  std::shuffle(in.start.begin(), in.start.end(), rng);
  return in;
}

template <class Tour>
using Search = tour::TourSearch<TableDistance, Tour>;

template <class Tour>
Search<Tour> make_search(const Instance& in) {
  Search<Tour> s(TableDistance{&in.d}, in.lists.data(), kLists, kLists, 1e-9);
  s.set_chain_depth(5);
  s.load(in.start);
  s.queue_all();
  return s;
}

struct Descent {
  double gain;
  std::vector<City> order;
};

template <class Tour, TourMoves moves>
Descent pass(const Instance& in) {
  Search<Tour> s = make_search<Tour>(in);
  const double gain = s.template descend_with<moves>([] { return true; });
  return {gain, s.tour().order()};
}

// The full descent with the operators above `moves` switched off.
template <class Tour>
Descent reference(const Instance& in, TourMoves moves) {
  Search<Tour> s = make_search<Tour>(in);
  if (moves != TourMoves::all) s.set_chain_depth(0);
  if (moves == TourMoves::two_and_or_opt) s.set_breadth(0, 0);
  const double gain = s.descend();
  return {gain, s.tour().order()};
}

template <class Tour>
void expect_passes_match_their_references(std::uint64_t seed) {
  const Instance in = random_instance(seed, 200);
  const Descent cheap = pass<Tour, TourMoves::two_and_or_opt>(in);
  const Descent middle = pass<Tour, TourMoves::up_to_three_opt>(in);
  const Descent full = pass<Tour, TourMoves::all>(in);
  const Descent want[3] = {reference<Tour>(in, TourMoves::two_and_or_opt),
                           reference<Tour>(in, TourMoves::up_to_three_opt),
                           reference<Tour>(in, TourMoves::all)};
  const Descent* got[3] = {&cheap, &middle, &full};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i]->gain, want[i].gain) << "seed " << seed << " set " << i;
    EXPECT_EQ(got[i]->order, want[i].order) << "seed " << seed << " set " << i;
    EXPECT_NEAR(tour_length(in.d, in.start) - got[i]->gain, tour_length(in.d, got[i]->order), 1e-6);
  }
  // Each set ends elsewhere than the one below it on these tours, so a
  // pass that ran the wrong operators would show.
  EXPECT_NE(cheap.order, middle.order);
  EXPECT_NE(middle.order, full.order);
}

TEST(TourFirstPass, EachPassIsTheDescentWithTheOperatorsAboveItOff) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    expect_passes_match_their_references<tour::ArrayTour<TableDistance>>(seed);
    expect_passes_match_their_references<tour::SegmentTour<TableDistance>>(seed);
  }
}

// Whether a 2-opt move that adds an edge from a city to one of its
// candidates shortens the tour, on the plain order.
bool two_opt_pays(const Instance& in, const std::vector<City>& t) {
  const std::size_t n = t.size();
  std::vector<std::size_t> at(n);
  for (std::size_t i = 0; i < n; ++i) at[t[i]] = i;
  for (std::size_t i = 0; i < n; ++i)
    for (std::uint32_t r = 0; r < kLists; ++r) {
      const std::size_t j = at[in.lists[t[i] * kLists + r]];
      for (int dir : {1, -1}) {
        const City a = t[i], b = t[(i + n + dir) % n];
        const City c = t[j], e = t[(j + n + dir) % n];
        if (c == b || e == a) continue;
        if (in.d[a][b] + in.d[c][e] - in.d[a][c] - in.d[b][e] > 1e-6) return true;
      }
    }
  return false;
}

TEST(TourFirstPass, TwoAndOrOptPassEndsWhereNoTwoOptMovePays) {
  for (std::uint64_t seed : {4u, 5u, 6u}) {
    const Instance in = random_instance(seed, 300);
    EXPECT_TRUE(two_opt_pays(in, in.start));
    const Descent d = pass<tour::SegmentTour<TableDistance>, TourMoves::two_and_or_opt>(in);
    EXPECT_FALSE(two_opt_pays(in, d.order)) << "seed " << seed;
    std::vector<City> sorted = d.order;
    std::sort(sorted.begin(), sorted.end());
    for (City c = 0; c < sorted.size(); ++c) ASSERT_EQ(sorted[c], c);
  }
}

TEST(TourFirstPass, OnlyStagedRunsWithChainsMakeTheFirstPass) {
  struct Case {
    bool staged;
    std::uint32_t chain_depth;
    bool first_pass;
  };
  for (const Case& c : {Case{true, 5, true}, Case{true, 2, true}, Case{true, 1, false},
                        Case{true, 0, false}, Case{false, 5, false}, Case{false, 0, false}})
    EXPECT_EQ(ils::staged_first_pass(c.staged, c.chain_depth), c.first_pass)
        << c.staged << " " << c.chain_depth;
}

}  // namespace
}  // namespace vornik
