"""What a move does to a state, written from MoveType's documented encodings:
the fuzzers' independent model of every kind's moves."""


def apply_move(state, kind, i, j):
    """The state after move (i, j) of `kind`, as MoveType documents the
    encodings (or-opt: range i..h, form in the top four bits of j)."""
    s = list(state)
    if kind in (0, 2):
        s[i], s[j] = s[j], s[i]
        return s
    if kind == 1:
        s[i : j + 1] = s[i : j + 1][::-1]
        return s
    form, h = j >> 28, j & (2**28 - 1)
    if form < 2:
        length, back, rev = 1, form == 1, False
    else:
        length, back, rev = 2 + (form - 2) // 4, bool((form - 2) & 2), bool((form - 2) & 1)
    block = s[i : h + 1]
    if back:
        segment, rest = block[len(block) - length :], block[: len(block) - length]
        s[i : h + 1] = (segment[::-1] if rev else segment) + rest
    else:
        segment, rest = block[:length], block[length:]
        s[i : h + 1] = rest + (segment[::-1] if rev else segment)
    return s
