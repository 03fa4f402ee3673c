/* Native callbacks for the custom evaluation tests: a tour over a table of
   n x n doubles given as user data, its exact move deltas (the move applied
   to a copy, as the move types document it), and wrong signatures. */
#include <stdint.h>
#include <string.h>

double tour_value(const uint32_t *s, uint32_t n, void *user_data) {
  const double *d = (const double *)user_data;
  double total = 0.0;
  for (uint32_t k = 0; k + 1 < n; ++k) total += d[s[k] * n + s[k + 1]];
  return total + d[s[n - 1] * n + s[0]];
}

static void reverse(uint32_t *s, uint32_t i, uint32_t j) {
  for (; i < j; ++i, --j) {
    uint32_t t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
}

/* kind 0 swap, 1 reverse, 2 swap_tsp, 3 or_opt (range i..h, form in j's top
   four bits). */
static void apply(uint32_t *s, uint32_t kind, uint32_t i, uint32_t j) {
  if (kind == 1) {
    reverse(s, i, j);
    return;
  }
  if (kind != 3) {
    uint32_t t = s[i];
    s[i] = s[j];
    s[j] = t;
    return;
  }
  uint32_t form = j >> 28, h = j & ((1u << 28) - 1), len = 1, back = form == 1, rev = 0;
  if (form >= 2) {
    len = 2 + (form - 2) / 4;
    back = ((form - 2) & 2) != 0;
    rev = ((form - 2) & 1) != 0;
  }
  /* A rotation of the range by three reversals (segment, rest, range); a
     segment that lands reversed skips its own. */
  uint32_t seg_first = back ? h - len + 1 : i;
  uint32_t rest_first = back ? i : i + len, rest_last = back ? h - len : h;
  if (!rev) reverse(s, seg_first, seg_first + len - 1);
  reverse(s, rest_first, rest_last);
  reverse(s, i, h);
}

double tour_delta(const uint32_t *s, uint32_t n, uint32_t kind, uint32_t i, uint32_t j,
                  void *user_data) {
  uint32_t t[64];
  memcpy(t, s, n * sizeof *s);
  apply(t, kind, i, j);
  return tour_value(t, n, user_data) - tour_value(s, n, user_data);
}

int wrong_result(const uint32_t *s, uint32_t n, void *user_data) { return 0; }
