// A sort of a large array that reaches interruption points as it goes (a
// std::sort of ten million edges is a second with no point in it): blocks
// sorted one by one, then merged pairwise a stretch at a time. For a strict
// weak order whose equal elements are interchangeable (every sort it serves
// breaks ties to the last field) it gives what std::sort gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/interruption.h"

namespace vornik {

template <class T, class Less>
void heard_sort(std::vector<T>& v, Less less) {
  constexpr std::size_t kBlock = std::size_t{1} << 15;
  const std::size_t n = v.size();
  if (n <= kBlock) {
    interruption_point();
    std::sort(v.begin(), v.end(), less);
    return;
  }
  for (std::size_t lo = 0; lo < n; lo += kBlock) {
    interruption_point();
    std::sort(v.begin() + lo, v.begin() + std::min(n, lo + kBlock), less);
  }
  std::vector<T> out(n);
  for (std::size_t width = kBlock; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      std::size_t i = lo, j = mid, o = lo;
      while (i < mid && j < hi) {
        out[o++] = less(v[j], v[i]) ? v[j++] : v[i++];
        if (o % kBlock == 0) interruption_point();
      }
      std::copy(v.begin() + i, v.begin() + mid, out.begin() + o);
      std::copy(v.begin() + j, v.begin() + hi, out.begin() + o + (mid - i));
    }
    v.swap(out);
  }
}

template <class T>
void heard_sort(std::vector<T>& v) {
  heard_sort(v, [](const T& a, const T& b) { return a < b; });
}

}  // namespace vornik
