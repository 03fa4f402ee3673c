// Where the time goes before and in the first descent on a large tour:
// uniform random points (seeded) in a square of side 10^6, the greedy tour,
// the nearest lists, the candidate lists by rule, and the first descent from
// the greedy tour with the run's settings on each tour representation
// (array, segments) asked for, each timed on its own.
// Usage: bench_tour_build N SEED [RULE=2 [TOURS=as]] (RULE 0: nearest,
// 1: quadrant, 2: alpha; TOURS: a for the array, s for the segments). With
// HILBERT set in the environment the points are first put in Hilbert order;
// with FIRST_PASS=2 (2-opt and Or-opt) or FIRST_PASS=3 (those and 3-opt) a
// pass with only those operators goes over the tour before the descent.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "local_search/iterated_local_search/tour_run.h"
#include "problem/evaluation.h"
#include "problem/rng.h"
#include "tour/greedy_tour.h"
#include "tour/hilbert_order.h"
#include "tour/neighbor_lists.h"
#include "tour/search/tour_search.h"
#include "tour/tour_distance.h"

using namespace vornik;

namespace {
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s N SEED [RULE]\n", argv[0]);
    return 2;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  Xoshiro128pp random = Xoshiro128pp::from_seed(std::strtoull(argv[2], nullptr, 10));
  const auto rule = static_cast<CandidateRule>(argc > 3 ? std::atoi(argv[3]) : 2);
  std::vector<double> points(2 * std::size_t{n});
  for (double& c : points) c = static_cast<double>(random.next()) * (1e6 / 4294967296.0);
  if (std::getenv("HILBERT") != nullptr) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto order = hilbert_order(points);
    std::printf("hilbert order      %8.2f s\n", seconds_since(t0));
    std::vector<double> sorted(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      sorted[2 * i] = points[2 * std::size_t{order[i]}];
      sorted[2 * i + 1] = points[2 * std::size_t{order[i]} + 1];
    }
    points.swap(sorted);
  }
  const Evaluation e = Evaluation::tsp_coords(PointRule::Euc2d, points);
  auto t = std::chrono::steady_clock::now();
  const State start = greedy_tour(e);
  std::printf("greedy tour        %8.2f s  length %.0f\n", seconds_since(t), e.eval(start));
  t = std::chrono::steady_clock::now();
  neighbor_lists(e, 12);
  std::printf("nearest 12         %8.2f s\n", seconds_since(t));
  t = std::chrono::steady_clock::now();
  (void)candidate_lists(e, rule, 6);
  std::printf("candidates rule %d  %8.2f s\n", static_cast<int>(rule), seconds_since(t));
  const auto lists = candidate_lists(e, rule, 6);
  const std::string tours = argc > 4 ? argv[4] : "as";
  const double bhh = 0.7124 * std::sqrt(double(n) * 1e12);
  const tour::PointsDistance<PointRule::Euc2d> dist{points.data()};
  auto descend = [&]<class Tour>(const char* name) {
    IteratedLocalSearchOptions options;
    options.candidates = rule;
    tour::TourSearch<tour::PointsDistance<PointRule::Euc2d>, Tour> search(
        dist, lists->cities.data(), lists->k, lists->k, 1e-9 * e.eval(start) / n,
        ils::tour_search_settings(options, lists->by_distance));
    t = std::chrono::steady_clock::now();
    search.load(start);
    std::printf("candidate distances%8.2f s\n", seconds_since(t));
    const char* first = std::getenv("FIRST_PASS");
    if (first != nullptr) {
      const auto t_first = std::chrono::steady_clock::now();
      search.queue_all();
      if (first[0] == '2') {
        search.template descend_with<tour::TourMoves::two_and_or_opt>([] { return true; });
      } else {
        search.template descend_with<tour::TourMoves::up_to_three_opt>([] { return true; });
      }
      std::printf("first pass %s       %8.2f s  ratio to BHH %.4f\n", first, seconds_since(t_first),
                  search.length() / bhh);
    }
    const std::clock_t cpu = std::clock();
    search.queue_all();
    search.descend();
    const double seconds = seconds_since(t);
    const double cpu_seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    std::printf("descent, %-8s   %8.2f s  (%.2f s of CPU time)  length %.0f  ratio to BHH %.4f\n",
                name, seconds, cpu_seconds, search.length(), search.length() / bhh);
  };
  if (tours.find('a') != std::string::npos)
    descend.template operator()<tour::ArrayTour<tour::PointsDistance<PointRule::Euc2d>>>("array");
  if (tours.find('s') != std::string::npos)
    descend.template operator()<tour::SegmentTour<tour::PointsDistance<PointRule::Euc2d>>>(
        "segments");
  return 0;
}
