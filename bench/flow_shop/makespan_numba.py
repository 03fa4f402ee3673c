"""The makespan as numba cfuncs for Evaluation.custom: the value of a state, and the
delta of a move with Taillard's heads and tails for one-element or-opt moves (the
moves iterated greedy rates).

The delta keeps, in a buffer handed over as user_data, the heads and tails of the
state with one job taken out. Every insertion of that job into the same state is then
O(m) instead of the O(n m) of a whole makespan; the buffer is rebuilt when the state
or the job changes (an O(n) comparison tells). Other moves are rated by applying them
to a scratch copy and summing afresh. One buffer serves one problem at a time."""

from __future__ import annotations

import ctypes

import numba
import numpy as np
from numba import types

OR_OPT = 3  # the or-opt move code a custom delta is given
POSITION_BITS = 28
POSITION_MASK = (1 << POSITION_BITS) - 1

VALUE_SIG = types.float64(types.CPointer(types.uint32), types.uint32, types.voidptr)
DELTA_SIG = types.float64(
    types.CPointer(types.uint32),
    types.uint32,
    types.uint32,
    types.uint32,
    types.uint32,
    types.voidptr,
)


def objective(times):
    """(value cfunc, delta cfunc, the delta's buffer) for processing times[k][j]."""
    p = np.ascontiguousarray(np.asarray(times, dtype=np.int64))
    m, n = p.shape
    # Buffer layout, int64: [0] cached job position (-1: none), [1] makespan of the
    # cached state, [2, 2+n) the cached state, then heads and tails ((n) x m each),
    # then a scratch state of n.
    state_at, heads_at = 2, 2 + n
    tails_at = heads_at + n * m
    scratch_at = tails_at + n * m
    size = scratch_at + n

    @numba.njit(inline="always")
    def span(seq, count):
        finish = np.zeros(m, np.int64)
        for k in range(count):
            job = seq[k]
            ready = 0
            for mach in range(m):
                ready = max(ready, finish[mach]) + p[mach, job]
                finish[mach] = ready
        return finish[m - 1]

    @numba.cfunc(VALUE_SIG, nopython=True)
    def value(state, count, _user):
        seq = numba.carray(state, (count,))
        return float(span(seq, count))

    @numba.njit
    def cache(buf, seq, count, at):
        """Heads and tails of the state without the job at `at`."""
        for k in range(count):
            buf[state_at + k] = seq[k]
        buf[0] = at
        buf[1] = span(seq, count)
        heads = buf[heads_at:tails_at].reshape((n, m))
        tails = buf[tails_at:scratch_at].reshape((n, m))
        r = 0
        prev = -1
        for k in range(count):
            if k == at:
                continue
            job = seq[k]
            up = 0
            for mach in range(m):
                above = heads[prev, mach] if prev >= 0 else 0
                up = max(up, above) + p[mach, job]
                heads[r, mach] = up
            prev = r
            r += 1
        for mach in range(m):
            tails[count - 1, mach] = 0
        r = count - 2
        for k in range(count - 1, -1, -1):
            if k == at:
                continue
            job = seq[k]
            down = 0
            for mach in range(m - 1, -1, -1):
                down = max(down, tails[r + 1, mach]) + p[mach, job]
                tails[r, mach] = down
            r -= 1

    @numba.njit
    def moved(buf, seq, count, kind, i, j):
        """The makespan after the move, from a scratch copy."""
        s = buf[scratch_at : scratch_at + count]
        for k in range(count):
            s[k] = seq[k]
        if kind == OR_OPT:
            form, last = j >> POSITION_BITS, j & POSITION_MASK
            if form < 2:
                length, back, rev = 1, form == 1, False
            else:
                f = form - 2
                length, back, rev = 2 + f // 4, (f & 2) != 0, (f & 1) != 0
            width = last - i + 1
            seg = np.empty(length, np.int64)
            rest = np.empty(width - length, np.int64)
            if back:
                seg[:] = seq[last - length + 1 : last + 1]
                rest[:] = seq[i : last - length + 1]
            else:
                seg[:] = seq[i : i + length]
                rest[:] = seq[i + length : last + 1]
            if rev:
                seg = seg[::-1].copy()
            if back:
                s[i : i + length] = seg
                s[i + length : last + 1] = rest
            else:
                s[i : last + 1 - length] = rest
                s[last + 1 - length : last + 1] = seg
        elif kind == 1:  # reverse
            s[i : j + 1] = seq[i : j + 1][::-1]
        else:  # swap, swap_tsp
            s[i], s[j] = seq[j], seq[i]
        return span(s, count)

    @numba.cfunc(DELTA_SIG, nopython=True)
    def delta(state, count, kind, i, j, user):
        buf = numba.carray(user, (size,), np.int64)
        seq = numba.carray(state, (count,))
        form = j >> POSITION_BITS
        if kind != OR_OPT or form > 1:
            return float(moved(buf, seq, count, kind, i, j) - span(seq, count))
        last = j & POSITION_MASK
        at, to = (i, last) if form == 0 else (last, i)
        hit = buf[0] == at
        if hit:
            for k in range(count):
                if buf[state_at + k] != seq[k]:
                    hit = False
                    break
        if not hit:
            cache(buf, seq, count, at)
        heads = buf[heads_at:tails_at].reshape((n, m))
        tails = buf[tails_at:scratch_at].reshape((n, m))
        job = seq[at]
        up = 0
        total = 0
        for mach in range(m):
            above = heads[to - 1, mach] if to > 0 else 0
            up = max(up, above) + p[mach, job]
            total = max(total, up + tails[to, mach])
        return float(total - buf[1])

    buffer = np.full(size, -1, dtype=np.int64)
    return value, delta, buffer


def low_level(delta, buffer):
    """The delta with its buffer as a scipy.LowLevelCallable."""
    import scipy

    return scipy.LowLevelCallable(
        delta.ctypes,
        ctypes.cast(buffer.ctypes.data, ctypes.c_void_p),
        "double (uint32_t const *, uint32_t, uint32_t, uint32_t, uint32_t, void *)",
    )
