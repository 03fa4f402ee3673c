// Or-opt moves on a permutation: a segment of one to three elements moves to
// another place, kept in order or reversed. A move (i, j) names the range of
// positions i..h it rearranges, h = the low 28 bits of j, and its form, the
// top four bits of j:
//
//   form 0: the first element of the range moves to its end
//   form 1: the last element of the range moves to its front
//   form 2 + 4 * (L - 2) + 2 * back + rev, for L = 2 or 3:
//     back = 0: the first L elements move to the end of the range,
//     back = 1: the last L elements move to its front,
//     rev = 1: the moved segment is reversed.
//
// The range must hold more than L elements. Every or-opt move has i < j.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "problem/move.h"

namespace vornik::or_opt {

using Pos = std::uint32_t;

inline constexpr Pos kPositionBits = kOrOptPositionBits;
inline constexpr Pos kPositionMask = (Pos{1} << kPositionBits) - 1;
inline constexpr Pos kForms = or_opt_forms(4);

struct Decoded {
  Pos first;  // i
  Pos last;   // h
  Pos len;    // L, the moved segment's length
  bool back;  // the segment comes from the end of the range
  bool rev;   // the segment is reversed
};

inline Pos form_of(Pos len, bool back, bool rev) {
  if (len == 1) return back ? 1 : 0;
  return 2 + 4 * (len - 2) + (back ? 2 : 0) + (rev ? 1 : 0);
}

inline Move encode(Pos first, Pos last, Pos form) {
  return Move{first, (form << kPositionBits) | last};
}

inline Decoded decode(Move m) {
  const Pos form = m.j >> kPositionBits;
  const Pos last = m.j & kPositionMask;
  if (form < 2) return Decoded{m.i, last, 1, form == 1, false};
  const Pos f = form - 2;
  return Decoded{m.i, last, 2 + f / 4, (f & 2) != 0, (f & 1) != 0};
}

// A well-formed move whose range lies in a state of n elements.
inline bool fits(Move m, std::size_t n) {
  const Pos form = m.j >> kPositionBits;
  const Decoded d = decode(m);
  return form < kForms && d.first < d.last && d.last < n && d.last - d.first + 1 > d.len;
}

// The move that undoes m: the segment goes back from the other end of the
// same range, reversed again when it was reversed.
inline Move inverse(Move m) {
  const Decoded d = decode(m);
  return encode(d.first, d.last, form_of(d.len, !d.back, d.rev));
}

// The element at position p of the moved state, for first <= p <= last.
template <class T>
inline T moved_at(const T* a, const Decoded& d, Pos p) {
  const Pos k = p - d.first;
  const Pos rest = d.last - d.first + 1 - d.len;
  if (!d.back) {
    if (k < rest) return a[d.first + d.len + k];
    const Pos s = k - rest;
    return a[d.rev ? d.first + d.len - 1 - s : d.first + s];
  }
  if (k < d.len) return a[d.rev ? d.last - k : d.last - d.len + 1 + k];
  return a[d.first + (k - d.len)];
}

template <class T>
inline void apply(T* a, const Decoded& d) {
  T* lo = a + d.first;
  T* end = a + d.last + 1;
  if (!d.back) {
    std::rotate(lo, lo + d.len, end);
    if (d.rev) std::reverse(end - d.len, end);
  } else {
    std::rotate(lo, end - d.len, end);
    if (d.rev) std::reverse(lo, lo + d.len);
  }
}

}  // namespace vornik::or_opt
