"""Objectives written out by hand for the custom evaluation tests, at module
level so that pickling finds them: a tour length, its exact move deltas by
applying the move as MoveType documents it, and a move applier that is the
tests' independent reference for every move kind."""

SWAP, REVERSE, SWAP_TSP, OR_OPT = 0, 1, 2, 3
POSITION_BITS = 28


def apply_move(state, kind, i, j):
    """The state after move (i, j) of `kind`, read from the documented
    encodings (or-opt: range i..h, form in the top bits of j)."""
    s = list(state)
    if kind in (SWAP, SWAP_TSP):
        s[i], s[j] = s[j], s[i]
        return s
    if kind == REVERSE:
        s[i : j + 1] = s[i : j + 1][::-1]
        return s
    form, h = j >> POSITION_BITS, j & ((1 << POSITION_BITS) - 1)
    if form < 2:
        length, back, rev = 1, form == 1, False
    else:
        f = form - 2
        length, back, rev = 2 + f // 4, bool(f & 2), bool(f & 1)
    block = s[i : h + 1]
    if back:
        segment, rest = block[len(block) - length :], block[: len(block) - length]
        segment = segment[::-1] if rev else segment
        s[i : h + 1] = segment + rest
    else:
        segment, rest = block[:length], block[length:]
        segment = segment[::-1] if rev else segment
        s[i : h + 1] = rest + segment
    return s


class Tour:
    """A tour over an integer table: sums in the order the built-in tsp kind
    would give for an exact comparison."""

    def __init__(self, table):
        self.table = table
        self.calls = 0

    def value(self, state):
        self.calls += 1
        d, n = self.table, len(state)
        total = 0.0
        for k in range(n - 1):
            total += d[state[k]][state[k + 1]]
        return total + d[state[n - 1]][state[0]]

    def delta(self, state, kind, i, j):
        before = list(state)
        return self.value(apply_move(before, kind, i, j)) - self.value(before)


TABLE = [
    [0, 12, 7, 30, 9, 14, 22, 5, 18],
    [12, 0, 16, 8, 25, 11, 6, 20, 13],
    [7, 16, 0, 19, 4, 27, 15, 10, 21],
    [30, 8, 19, 0, 17, 3, 26, 12, 9],
    [9, 25, 4, 17, 0, 23, 8, 14, 28],
    [14, 11, 27, 3, 23, 0, 19, 7, 16],
    [22, 6, 15, 26, 8, 19, 0, 24, 2],
    [5, 20, 10, 12, 14, 7, 24, 0, 11],
    [18, 13, 21, 9, 28, 16, 2, 11, 0],
]

_tour = Tour(TABLE)


def tour_value(state):
    return _tour.value(state)


def tour_delta(state, kind, i, j):
    return _tour.delta(state, kind, i, j)
