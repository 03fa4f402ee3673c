"""Robust tabu search for the quadratic assignment problem, written in numba.

The comparison point for vornik's LocalSearch.robust_tabu_search: the same
algorithm with the same settings, in the straightforward form, so that the
benchmark shows what the library adds over a careful script.

  * objective sum_ij a[i, j] * b[p[i], p[j]], swap neighbourhood;
  * every swap's delta in a table; after a swap (u, v) each delta of a pair
    apart from u and v changes by an O(1) formula, the 2n pairs sharing a
    position are summed afresh in O(n);
  * a swap (r, s) is tabu when both values it moves would return, before
    their tenure ends, to a position they left; tenures uniform in
    [tenure_min, tenure_max] (default 0.9 n .. 1.1 n);
  * aspiration: a swap reaching a new best is taken even when tabu;
  * diversification: a swap that makes an assignment unmade for `horizon`
    iterations past its tenure (default 5 n^2) is forced;
  * ties go to the first swap in row order; if every swap is tabu, the best
    of all is taken.
"""

from __future__ import annotations

import time

import numpy as np
from numba import njit


@njit(cache=True)
def _full_delta(a, b, p, r, s):
    n = p.shape[0]
    pr = p[r]
    ps = p[s]
    d = (a[r, r] - a[s, s]) * (b[ps, ps] - b[pr, pr]) + (a[r, s] - a[s, r]) * (
        b[ps, pr] - b[pr, ps]
    )
    for k in range(n):
        if k != r and k != s:
            pk = p[k]
            d += (a[k, r] - a[k, s]) * (b[pk, ps] - b[pk, pr]) + (a[r, k] - a[s, k]) * (
                b[ps, pk] - b[pr, pk]
            )
    return d


@njit(cache=True)
def _init_deltas(a, b, p, delta):
    n = p.shape[0]
    for r in range(n - 1):
        for s in range(r + 1, n):
            delta[r, s] = _full_delta(a, b, p, r, s)


@njit(cache=True)
def _cost(a, b, p):
    n = p.shape[0]
    c = 0.0
    for i in range(n):
        for j in range(n):
            c += a[i, j] * b[p[i], p[j]]
    return c


@njit(cache=True)
def _update(a, b, p, delta, u, v, symmetric):
    """Deltas after p[u] and p[v] were exchanged (p is already the new one)."""
    n = p.shape[0]
    pu = p[u]
    pv = p[v]
    for r in range(n - 1):
        for s in range(r + 1, n):
            if r == u or r == v or s == u or s == v:
                delta[r, s] = _full_delta(a, b, p, r, s)
            else:
                pr = p[r]
                ps = p[s]
                x = (a[r, u] - a[r, v] + a[s, v] - a[s, u]) * (
                    b[ps, pu] - b[ps, pv] + b[pr, pv] - b[pr, pu]
                )
                if symmetric:
                    delta[r, s] += 2.0 * x
                else:
                    delta[r, s] += x + (a[u, r] - a[v, r] + a[v, s] - a[u, s]) * (
                        b[pu, ps] - b[pv, ps] + b[pv, pr] - b[pu, pr]
                    )


@njit(cache=True)
def _iterate(
    a,
    b,
    p,
    best_p,
    delta,
    until,
    state,
    count,
    tenure_min,
    tenure_max,
    horizon,
    aspiration,
    symmetric,
):
    """`count` iterations; state = [iteration, current, best] (floats)."""
    n = p.shape[0]
    it = int(state[0])
    current = state[1]
    best = state[2]
    inf = np.inf
    for _ in range(count):
        best_a = inf
        best_f = inf
        best_any = inf
        ra = sa = rf = sf = rn = sn = -1
        for r in range(n - 1):
            for s in range(r + 1, n):
                d = delta[r, s]
                t1 = until[r, p[s]]
                t2 = until[s, p[r]]
                tabu = t1 > it and t2 > it
                forced = horizon > 0 and (t1 < it - horizon or t2 < it - horizon)
                if (forced or (aspiration and current + d < best)) and d < best_a:
                    best_a = d
                    ra = r
                    sa = s
                if not tabu and d < best_f:
                    best_f = d
                    rf = r
                    sf = s
                if d < best_any:
                    best_any = d
                    rn = r
                    sn = s
        if ra >= 0:
            u, v, d = ra, sa, best_a
        elif rf >= 0:
            u, v, d = rf, sf, best_f
        elif rn >= 0:
            u, v, d = rn, sn, best_any
        else:
            break
        until[u, p[u]] = it + tenure_min + np.random.randint(0, tenure_max - tenure_min + 1)
        until[v, p[v]] = it + tenure_min + np.random.randint(0, tenure_max - tenure_min + 1)
        t = p[u]
        p[u] = p[v]
        p[v] = t
        _update(a, b, p, delta, u, v, symmetric)
        current += d
        if current < best:
            best = current
            best_p[:] = p
        it += 1
    state[0] = it
    state[1] = current
    state[2] = best


@njit(cache=True)
def _seed(seed):
    np.random.seed(seed)


def robust_tabu_search(
    a, b, seed, seconds, tenure_min=None, tenure_max=None, horizon=None, aspiration=True
):
    """Runs from the identity for `seconds` of wall time; returns (best, iterations, best_p)."""
    a = np.ascontiguousarray(a, dtype=np.float64)
    b = np.ascontiguousarray(b, dtype=np.float64)
    n = a.shape[0]
    lo = max(1, round(0.9 * n)) if tenure_min is None else tenure_min
    hi = max(lo, round(1.1 * n)) if tenure_max is None else tenure_max
    horizon = 5 * n * n if horizon is None else horizon
    symmetric = bool((a == a.T).all() and (b == b.T).all())
    _seed(seed)
    p = np.arange(n, dtype=np.int64)
    best_p = p.copy()
    delta = np.zeros((n, n))
    _init_deltas(a, b, p, delta)
    until = np.empty((n, n), dtype=np.int64)
    for r in range(n):
        for x in range(n):
            until[r, x] = -1 - (r * n + x)
    value = _cost(a, b, p)
    state = np.array([0.0, value, value])
    deadline = time.perf_counter() + seconds
    # Chunks of about a millisecond of work, so the clock is read rarely.
    count = max(1, 200000 // (n * n))
    while time.perf_counter() < deadline:
        _iterate(
            a, b, p, best_p, delta, until, state, count, lo, hi, horizon, aspiration, symmetric
        )
    return _cost(a, b, best_p), int(state[0]), best_p


def warm_up():
    """Compiles every function on a tiny instance (the cache keeps them)."""
    rng = np.random.default_rng(0)
    a = rng.integers(0, 5, (6, 6)).astype(float)
    robust_tabu_search(a, a.T.copy(), 1, 0.01)
    s = a + a.T
    robust_tabu_search(s, s, 1, 0.01)


def self_check():
    """The delta table against recomputed deltas after some iterations."""
    rng = np.random.default_rng(1)
    for sym in (False, True):
        a = rng.integers(-3, 9, (9, 9)).astype(float)
        b = rng.integers(-3, 9, (9, 9)).astype(float)
        if sym:
            a, b = a + a.T, b + b.T
        n = 9
        p = np.arange(n)
        delta = np.zeros((n, n))
        _init_deltas(a, b, p, delta)
        until = np.full((n, n), -(10**9), dtype=np.int64)
        state = np.array([0.0, _cost(a, b, p), _cost(a, b, p)])
        _seed(3)
        _iterate(a, b, p, p.copy(), delta, until, state, 50, 2, 4, 0, True, sym)
        for r in range(n - 1):
            for s in range(r + 1, n):
                q = p.copy()
                q[r], q[s] = q[s], q[r]
                assert delta[r, s] == _cost(a, b, q) - _cost(a, b, p), (sym, r, s)
        assert state[1] == _cost(a, b, p)
    return True
