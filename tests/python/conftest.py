import platform

import pytest

import vornik

IS_PYPY = platform.python_implementation() == "PyPy"


def _internal_failure_type():
    # A row too short for the symmetry test is the cheapest internal failure.
    try:
        vornik.Evaluation.tsp([[0.0, 1.0], []])
    except BaseException as exc:  # noqa: B036 - the class derives from BaseException
        return type(exc)
    raise AssertionError("expected an internal failure")


InternalFailure = _internal_failure_type()


@pytest.fixture
def internal_failure():
    return InternalFailure


def sym_matrix(n, seed=0, low=1, high=20):
    import random

    rnd = random.Random(seed)
    d = [[0.0] * n for _ in range(n)]
    for p in range(n):
        for q in range(p + 1, n):
            d[p][q] = d[q][p] = float(rnd.randint(low, high))
    return d
