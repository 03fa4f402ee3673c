// A move of the tour search as an operator finds it, before it is made: its
// gain, the exchanges (2-opt steps on the array tour) that make it, in order,
// and the cities whose surroundings it changes, which the search queues
// again once it is made.
#pragma once

#include <cstdint>

#include "tour/array_tour.h"

namespace vornik::tour {

struct TourMove {
  // Enough for every operator: a sequential 4-opt move takes at most six
  // exchanges and has eight ends.
  static constexpr std::uint32_t kMaxExchanges = 6;
  static constexpr std::uint32_t kMaxEnds = 8;

  struct Exchange {
    City a, b, c, d;
  };

  // An operator makes a move record for every city it examines, mostly to
  // find none: only `ends` is set up front, the rest by start() once a move
  // is found, and the arrays only up to `exchanges` and `ends`.
  double gain;
  std::uint32_t exchanges;
  std::uint32_t ends = 0;
  Exchange exchange[kMaxExchanges];
  City end[kMaxEnds];

  // Whether an operator found a move: every move has ends.
  explicit operator bool() const { return ends != 0; }

  // Begins a move of this gain, with no exchanges or ends yet.
  void start(double move_gain) {
    gain = move_gain;
    exchanges = 0;
    ends = 0;
  }

  void add_exchange(City a, City b, City c, City d) { exchange[exchanges++] = {a, b, c, d}; }
  void add_end(City c) { end[ends++] = c; }
};

// Makes the move: its exchanges, in order (see ArrayTour::exchange).
template <class Tour>
void make_move(Tour& tour, const TourMove& move) {
  for (std::uint32_t i = 0; i < move.exchanges; ++i) {
    const TourMove::Exchange& x = move.exchange[i];
    tour.exchange(x.a, x.b, x.c, x.d);
  }
}

}  // namespace vornik::tour
