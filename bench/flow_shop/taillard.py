"""Taillard's flow-shop files, the makespan in plain Python and NEH.

A file holds ten instances, each: a line of labels, the line "jobs machines seed
upper-bound lower-bound", the line "processing times :" and one row per machine
(row k: the processing time of every job on machine k)."""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

DATA = Path(__file__).resolve().parents[2] / "data" / "taillard"
# The instances of each file, numbered from ta001 in the order Taillard lists them.
FILES = {"tai20_5.txt": 1, "tai50_5.txt": 31, "tai50_20.txt": 51}


@dataclass
class Instance:
    name: str
    jobs: int
    machines: int
    upper_bound: int
    lower_bound: int
    times: list  # times[k][j]: job j on machine k


def read_file(path, first_number):
    words = Path(path).read_text().split()
    instances, at = [], 0
    while at < len(words):
        # Skip the label line up to its closing colon.
        while words[at] != ":":
            at += 1
        n, m, _seed, ub, lb = (int(w) for w in words[at + 1 : at + 6])
        at += 6
        while words[at] != ":":  # "processing times :"
            at += 1
        at += 1
        times = [[int(w) for w in words[at + k * n : at + (k + 1) * n]] for k in range(m)]
        at += m * n
        name = f"ta{first_number + len(instances):03d}"
        instances.append(Instance(name, n, m, ub, lb, times))
    return instances


def read_all():
    out = {}
    for file, first in FILES.items():
        for inst in read_file(DATA / file, first):
            out[inst.name] = inst
    return out


def makespan(times, order):
    """C[k][j] = max(C[k-1][j], C[k][j-1]) + p[k][job j], machine by machine."""
    finish = [0] * len(times)
    for job in order:
        ready = 0
        for k, row in enumerate(times):
            ready = max(ready, finish[k]) + row[job]
            finish[k] = ready
    return finish[-1]


def best_insertion(times, order, job):
    """Where `job` goes in `order` for the shortest makespan, and that makespan, with
    Taillard's heads and tails: all len(order) + 1 places in O(len(order) * m)."""
    m, size = len(times), len(order)
    heads = [[0] * m for _ in range(size + 1)]
    for k, j in enumerate(order, start=1):
        up = 0
        for mach in range(m):
            up = max(up, heads[k - 1][mach]) + times[mach][j]
            heads[k][mach] = up
    tails = [[0] * m for _ in range(size + 1)]
    for k in range(size - 1, -1, -1):
        j, down = order[k], 0
        for mach in range(m - 1, -1, -1):
            down = max(down, tails[k + 1][mach]) + times[mach][j]
            tails[k][mach] = down
    best_at, best = 0, None
    for at in range(size + 1):
        up, span = 0, 0
        for mach in range(m):
            up = max(up, heads[at][mach]) + times[mach][job]
            span = max(span, up + tails[at][mach])
        if best is None or span < best:
            best_at, best = at, span
    return best_at, best


def neh(times):
    """Nawaz, Enscore and Ham: jobs by decreasing total time, each inserted at its
    best place in the sequence built so far (the first of equal places)."""
    n = len(times[0])
    jobs = sorted(range(n), key=lambda j: (-sum(row[j] for row in times), j))
    order = [jobs[0]]
    for job in jobs[1:]:
        at, _ = best_insertion(times, order, job)
        order.insert(at, job)
    return order, makespan(times, order)
