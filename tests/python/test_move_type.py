"""MoveType constructors and the rules of multi_neighbor."""

import pytest

import vornik

M = vornik.MoveType


@pytest.mark.parametrize("ctor", [M.swap, M.reverse, M.swap_tsp])
@pytest.mark.parametrize("kwargs", [{}, {"seed": None}, {"seed": 0}, {"seed": 2**64 - 1}])
def test_simple_constructors(ctor, kwargs):
    assert type(ctor(**kwargs)) is M


@pytest.mark.parametrize("weights", [None, [], [3.0, -1.0, 7.0], [float("nan")], (1, 2)])
def test_multi_neighbor_accepts_any_weights(weights):
    m = M.multi_neighbor([M.swap(1), M.reverse(2)], weights)
    assert type(m) is M


def test_multi_neighbor_of_nothing():
    assert type(M.multi_neighbor([])) is M
    assert type(M.multi_neighbor(())) is M


@pytest.mark.parametrize("position", [0, 1, 2])
def test_nested_multi_neighbor_refused(position):
    inner = M.multi_neighbor([M.swap(1)])
    members = [M.swap(1), M.reverse(1)]
    members.insert(position, inner)
    with pytest.raises(ValueError) as info:
        M.multi_neighbor(members)
    assert str(info.value) == "Can't have multi neighbor in multiNeighbor"


def test_multi_neighbor_conversion_order_and_strings():
    # move_array is converted before weights
    with pytest.raises(TypeError) as info:
        M.multi_neighbor("ab", "cd")
    assert str(info.value).startswith("argument 'move_array': ")
    with pytest.raises(TypeError) as info:
        M.multi_neighbor([M.swap()], "cd")
    assert str(info.value).startswith("argument 'weights': ")
    # a conversion failure comes before the nesting check
    with pytest.raises(TypeError):
        M.multi_neighbor([M.multi_neighbor([]), 5])
    with pytest.raises(TypeError) as info:
        M.multi_neighbor([M.swap()], [M.swap()])
    assert str(info.value).startswith("argument 'weights': ")
