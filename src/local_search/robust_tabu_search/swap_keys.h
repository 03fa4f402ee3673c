// The two keys the robust tabu search ranks a swap by, and their minima over
// a run of cells, the scan's inner loop (in SSE2 lanes where available).
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define VORNIK_RTS_INLINE [[gnu::always_inline]] inline
#else
#define VORNIK_RTS_INLINE inline
#endif

namespace vornik {

// d: the swap's delta; t1, t2: the iterations until which its two moves are
// tabu. Keys are the delta where the swap qualifies, +infinity elsewhere.
struct SwapKeys {
  static constexpr double kInf = __builtin_inf();
  double now;           // the current iteration
  double stale;         // an assignment tabu until before this is long unmade
  double aspire_below;  // a delta below this reaches a new best

  // Aspired (new best) or forced (long-unmade assignment).
  VORNIK_RTS_INLINE double aspired(double d, double t1, double t2) const {
    return (t1 < stale) | (t2 < stale) | (d < aspire_below) ? d : kInf;
  }
  // Not tabu: at least one of the two moves is allowed.
  VORNIK_RTS_INLINE double free(double d, double t1, double t2) const {
    return (t1 > now) & (t2 > now) ? kInf : d;
  }

  // Lowers min_aspired and min_free to the smallest keys of cells [from, to).
  // A NaN key never lowers a minimum.
  VORNIK_RTS_INLINE void minima(const double* d, const double* t1, const double* t2,
                                std::size_t from, std::size_t to, double& min_aspired,
                                double& min_free) const {
    std::size_t s = from;
#if defined(__SSE2__)
    if (to - from >= 4) {
      const __m128d vnow = _mm_set1_pd(now), vstale = _mm_set1_pd(stale);
      const __m128d vasp = _mm_set1_pd(aspire_below), vinf = _mm_set1_pd(kInf);
      __m128d ma = vinf, mf = vinf;
      for (; s + 2 <= to; s += 2) {
        const __m128d vd = _mm_loadu_pd(d + s);
        const __m128d a = _mm_loadu_pd(t1 + s);
        const __m128d b = _mm_loadu_pd(t2 + s);
        const __m128d tabu = _mm_and_pd(_mm_cmpgt_pd(a, vnow), _mm_cmpgt_pd(b, vnow));
        const __m128d picked = _mm_or_pd(
            _mm_or_pd(_mm_cmplt_pd(a, vstale), _mm_cmplt_pd(b, vstale)), _mm_cmplt_pd(vd, vasp));
        const __m128d kf = _mm_or_pd(_mm_and_pd(tabu, vinf), _mm_andnot_pd(tabu, vd));
        const __m128d ka = _mm_or_pd(_mm_and_pd(picked, vd), _mm_andnot_pd(picked, vinf));
        // minpd(x, m) is x < m ? x : m, so a NaN key leaves m alone.
        ma = _mm_min_pd(ka, ma);
        mf = _mm_min_pd(kf, mf);
      }
      double la[2], lf[2];
      _mm_storeu_pd(la, ma);
      _mm_storeu_pd(lf, mf);
      for (int l = 0; l < 2; ++l) {
        min_aspired = la[l] < min_aspired ? la[l] : min_aspired;
        min_free = lf[l] < min_free ? lf[l] : min_free;
      }
    }
#endif
    for (; s < to; ++s) {
      const double ka = aspired(d[s], t1[s], t2[s]);
      const double kf = free(d[s], t1[s], t2[s]);
      min_aspired = ka < min_aspired ? ka : min_aspired;
      min_free = kf < min_free ? kf : min_free;
    }
  }
};

}  // namespace vornik
