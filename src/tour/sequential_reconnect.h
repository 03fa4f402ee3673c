// Closing a sequential k-opt move on an array tour: the move removes edges
// (t1, t2), (t3, t4), ..., (t2k-1, t2k) and adds (t2, t3), (t4, t5), ...,
// (t2k, t1). Whether that leaves one cycle is read from the order in which
// the array meets the removed edges, so an infeasible choice costs no flip;
// a feasible one is made by reversals, which the tour's journal can undo.
#pragma once

#include <cstdint>
#include <utility>

#include "tour/array_tour.h"

namespace vornik::tour {

// `t` holds the 2K ends t1..t2K (t[0]..t[2K-1]); each (t[2e], t[2e+1]) must
// be a tour edge and the K removed edges distinct. Returns whether the move
// leaves a single cycle, and then calls `exchange(a, b, c, d)` for each
// ArrayTour::exchange that makes it, in order: at most 2 * (K - 1) of them.
// The exchanges are read from the tour as it is and hold while it is not
// changed in between. `exchange` is not called when the move gives no single
// cycle, nor when `plan` is false.
template <int K, class Tour, class Exchange>
bool sequential_exchanges(const Tour& tour, const City* t, Exchange&& exchange, bool plan = true) {
  static_assert(K >= 2 && K <= 8);
  constexpr int kEnds = 2 * K;
  // Each cut as the array reads the tour: the end before it and after it.
  struct Cut {
    decltype(tour.pos(City{})) at;
    int before, after;
  } cuts[K];
  for (int e = 0; e < K; ++e) {
    const int u = 2 * e, v = 2 * e + 1;
    const bool u_first = tour.next(t[u]) == t[v];
    cuts[e] = u_first ? Cut{tour.pos(t[u]), u, v} : Cut{tour.pos(t[v]), v, u};
  }
  for (int i = 1; i < K; ++i)
    for (int j = i; j > 0 && cuts[j].at < cuts[j - 1].at; --j) std::swap(cuts[j], cuts[j - 1]);
  // Path p runs, as the array reads it, from the end after cut p to the end
  // before cut p + 1.
  int path_of[kEnds], other_end[kEnds];
  bool is_start[kEnds];
  for (int p = 0; p < K; ++p) {
    const int first = cuts[p].after, last = cuts[(p + 1) % K].before;
    path_of[first] = path_of[last] = p;
    other_end[first] = last;
    other_end[last] = first;
    is_start[first] = true;
    is_start[last] = false;
  }
  auto added_partner = [](int k) { return k % 2 == 1 ? (k + 1) % kEnds : (k + kEnds - 1) % kEnds; };
  // Walk from the start of path 0 along paths and added edges: one cycle
  // when every path is met before path 0 comes round again.
  int order[K];
  bool reversed[K];
  int at = cuts[0].after;
  for (int step = 0; step < K; ++step) {
    order[step] = path_of[at];
    reversed[step] = !is_start[at];
    at = added_partner(other_end[at]);
    if (step + 1 < K && path_of[at] == 0) return false;
  }
  if (!plan) return true;
  // The paths by their array ends, laid out as the array reads them; then
  // each place from the second on gets its path by reversing a block of
  // places, and its direction by reversing the path alone.
  City a[K], b[K];
  int path_at[K];
  bool flipped[K];
  for (int p = 0; p < K; ++p) {
    a[p] = t[cuts[p].after];
    b[p] = t[cuts[(p + 1) % K].before];
    path_at[p] = p;
    flipped[p] = false;
  }
  auto head = [&](int i) { return flipped[i] ? b[path_at[i]] : a[path_at[i]]; };
  auto tail = [&](int i) { return flipped[i] ? a[path_at[i]] : b[path_at[i]]; };
  auto reverse_places = [&](int i, int j) {
    exchange(tail(i - 1), head(i), tail(j), head(j + 1 == K ? 0 : j + 1));
    for (int l = i, r = j; l < r; ++l, --r) {
      std::swap(path_at[l], path_at[r]);
      std::swap(flipped[l], flipped[r]);
    }
    for (int l = i; l <= j; ++l) flipped[l] = !flipped[l];
  };
  for (int i = 1; i < K; ++i) {
    int j = i;
    while (j + 1 < K && path_at[j] != order[i]) ++j;
    if (j != i) reverse_places(i, j);
    if (flipped[i] != reversed[i]) {
      if (a[order[i]] == b[order[i]]) {
        flipped[i] = reversed[i];
      } else {
        reverse_places(i, i);
      }
    }
  }
  return true;
}

// Whether the move leaves a single cycle; when it does and `apply` is set,
// the move is made.
template <int K, class Tour>
bool reconnect_sequential(Tour& tour, const City* t, bool apply = true) {
  return sequential_exchanges<K>(
      tour, t, [&](City a, City b, City c, City d) { tour.exchange(a, b, c, d); }, apply);
}

}  // namespace vornik::tour
