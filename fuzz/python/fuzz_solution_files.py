"""Randomised run over the solution-file readers, which the data-file fuzz
targets do not reach: read_tsplib_tour and read_qaplib_solution (with and
without an evaluation) on files written by the writers and then mutated
(fuzz_files.mutate: lines dropped, doubled, swapped, numbers replaced, bytes
flipped, inserted or cut, CRLF endings).

The rule: a read returns its documented type (a list of distinct ints from 0;
a solution whose permutation is a permutation of 0..n-1 and whose flags are
bools, inverse also None) or raises ValueError or OSError; an unmutated file
reads back what was written. Never another exception, a crash or a hang.

    python fuzz_solution_files.py --seed 1 --seconds 60
"""

import argparse
import faulthandler
import json
import os
import random
import sys
import tempfile
import time

import vornik
from fuzz_files import mutate


def _internal_failure_type():
    try:
        vornik.Evaluation.tsp([[0.0, 1.0], []])
    except BaseException as exc:  # noqa: B036
        return type(exc)
    raise AssertionError("expected an internal failure")


InternalFailure = _internal_failure_type()


def check_tour(tour):
    if type(tour) is not list or not all(type(x) is int for x in tour):
        return f"returned {tour!r:.200}"
    if any(x < 0 for x in tour) or len(set(tour)) != len(tour):
        return f"tour {tour!r:.200} has negative or repeated nodes"
    return None


def check_solution(sol, n_expected=None):
    perm = sol.permutation
    if type(perm) is not list or sorted(perm) != list(range(len(perm))):
        return f"permutation {perm!r:.200} is no permutation of 0..n-1"
    if type(sol.value) is not float:
        return f"value {sol.value!r} is not a float"
    if type(sol.zero_based) is not bool or sol.inverse not in (None, True, False):
        return f"flags {sol.zero_based!r} {sol.inverse!r}"
    if n_expected is not None and len(perm) != n_expected:
        return f"permutation of {len(perm)} for an evaluation of {n_expected}"
    if tuple(sol) != (perm, sol.value):
        return "does not unpack as (permutation, value)"
    return None


def qap_evaluation(rng, n):
    a = [[float(rng.randint(0, 9)) if p != q else 0.0 for q in range(n)] for p in range(n)]
    b = [[float(rng.randint(0, 9)) if p != q else 0.0 for q in range(n)] for p in range(n)]
    return vornik.Evaluation.qap_full(a, b)


def one_case(rng, directory, findings, counts):
    n = rng.randint(1, 30)
    perm = list(range(n))
    rng.shuffle(perm)
    path = os.path.join(directory, f"f{rng.randrange(10**9)}")
    kind = rng.choice(["tour", "qap"])
    evaluation = qap_evaluation(rng, n) if kind == "qap" and rng.random() < 0.5 else None
    if kind == "tour":
        vornik.write_tsplib_tour(path, perm, name=rng.choice([None, "t", "a b"]))
    else:
        if evaluation is not None:
            value = vornik.Problem.array_problem(vornik.MoveType.swap(1), evaluation)
            value.set_state(perm)
            value = value.eval()
        else:
            value = float(rng.randint(0, 10**6))
        vornik.write_qaplib_solution(path, perm, value)
    with open(path, "rb") as fh:
        data = fh.read()
    mutated = rng.random() < 0.9
    if mutated:
        data = mutate(rng, data)
        with open(path, "wb") as fh:
            fh.write(data)
    try:
        if kind == "tour":
            result = vornik.read_tsplib_tour(path)
            problem = check_tour(result)
            if not mutated and result != perm:
                problem = f"read back {result!r:.200}, wrote {perm!r:.200}"
        else:
            result = (
                vornik.read_qaplib_solution(path, evaluation)
                if evaluation is not None
                else vornik.read_qaplib_solution(path)
            )
            problem = check_solution(result, n if evaluation is not None else None)
            if not mutated and result.permutation != perm and evaluation is None:
                problem = f"read back {result.permutation!r:.200}, wrote {perm!r:.200}"
        counts["ok"] = counts.get("ok", 0) + 1
    except (ValueError, OSError) as exc:
        counts[type(exc).__name__] = counts.get(type(exc).__name__, 0) + 1
        problem = f"an unmutated file refused: {exc}" if not mutated else None
    except BaseException as exc:  # noqa: B036
        problem = f"raised {type(exc).__name__}: {exc}"
    if problem:
        findings.append({"kind": kind, "problem": problem, "data": data[:400].decode("latin-1")})
    os.unlink(path)


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--seconds", type=float, default=60)
    ns = ap.parse_args(argv)
    faulthandler.enable()
    rng = random.Random(ns.seed)
    findings, counts, cases = [], {}, 0
    deadline = time.monotonic() + ns.seconds
    with tempfile.TemporaryDirectory(prefix="vornik-sol-") as directory:
        while time.monotonic() < deadline and len(findings) < 20:
            one_case(rng, directory, findings, counts)
            cases += 1
    print(json.dumps({"interpreter": sys.implementation.name, "cases": cases, "outcomes": counts}))
    for f in findings:
        print("FINDING", json.dumps(f))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
