"""Simulated annealing for the quadratic assignment problem, written in numba.

The reference a far simpler method sets: random swaps, each rated in O(n),
accepted by the Metropolis rule under a temperature that falls geometrically
with the elapsed share of the budget, from T0 to T0 * final_ratio, so every
budget gets a whole cooling rather than a fixed count of moves:

  * T0: the mean uphill delta of 1000 random swaps from the start divided by
    ln 2, so that an average uphill move is first taken half of the time (the
    largest product of two table entries when no sampled swap goes uphill);
  * final_ratio 1e-3 by default; the clock is read every 4096 moves;
  * the best assignment seen is kept and returned.
"""

from __future__ import annotations

import math
import time

import numpy as np
from numba import njit

# The swap delta and the cost, as the robust tabu search beside it rates them.
from rts_numba import _cost
from rts_numba import _full_delta as _delta


@njit(cache=True)
def _anneal_chunk(a, b, p, best_p, cost, best, t, moves):
    """`moves` Metropolis steps at temperature t; returns (cost, best)."""
    n = p.shape[0]
    for _ in range(moves):
        r = np.random.randint(n)
        s = np.random.randint(n - 1)
        if s >= r:
            s += 1
        d = _delta(a, b, p, r, s)
        if d <= 0.0 or np.random.random() < math.exp(-d / t):
            p[r], p[s] = p[s], p[r]
            cost += d
            if cost < best:
                best = cost
                best_p[:] = p
    return cost, best


@njit(cache=True)
def _seed(seed):
    np.random.seed(seed)


@njit(cache=True)
def _start_temperature(a, b, p, samples):
    n = p.shape[0]
    up = 0.0
    count = 0
    for _ in range(samples):
        r = np.random.randint(n)
        s = np.random.randint(n - 1)
        if s >= r:
            s += 1
        d = _delta(a, b, p, r, s)
        if d > 0.0:
            up += d
            count += 1
    if count == 0:
        return 0.0
    return (up / count) / math.log(2.0)


def anneal(a, b, seed, seconds, final_ratio=1e-3, chunk=4096):
    """(best value, moves) of one annealing run from the identity."""
    a = np.ascontiguousarray(a, dtype=np.float64)
    b = np.ascontiguousarray(b, dtype=np.float64)
    n = a.shape[0]
    _seed(seed)
    p = np.arange(n, dtype=np.int64)
    best_p = p.copy()
    cost = _cost(a, b, p)
    best = cost
    t0 = _start_temperature(a, b, p, 1000)
    if t0 <= 0.0:
        # No uphill swap among the samples (sparse tables such as tai256c's):
        # any positive start is as good, the cooling spans many decades.
        t0 = max(1.0, float(np.abs(a).max() * np.abs(b).max()))
    start = time.perf_counter()
    moves = 0
    while True:
        share = (time.perf_counter() - start) / seconds
        if share >= 1.0:
            break
        t = t0 * final_ratio**share
        cost, best = _anneal_chunk(a, b, p, best_p, cost, best, t, chunk)
        moves += chunk
    # Running sums of integer data are exact; summed afresh all the same.
    return _cost(a, b, best_p), moves


def warm_up():
    rng = np.random.default_rng(0)
    a = rng.integers(0, 10, (6, 6)).astype(np.float64)
    anneal(a, a.T.copy(), 1, 0.05)
