"""Type stub for the vornik extension module.

Local-search metaheuristics for permutation problems: build a MoveType and an
Evaluation, combine them into a Problem, and run a LocalSearch on it until a
Termination criterion stops it. None of the classes can be instantiated
directly; every instance comes from a static method.

Numeric parameters follow the module's conversion rules, which are stricter
than these annotations can say: a flag must be exactly True or False (not 0
or 1), an unsigned integer must lie in its range (OverflowError otherwise),
and a float parameter also takes an int or any object with __float__ or
__index__. A sequence parameter takes any sequence except a str.
"""

from typing import (
    Any,
    Callable,
    List,
    Optional,
    Sequence,
    SupportsFloat,
    SupportsIndex,
    Tuple,
    Union,
    final,
)

__all__ = [
    "LocalSearch",
    "Problem",
    "Termination",
    "IterationsPerTemp",
    "Cooling",
    "Evaluation",
    "MoveType",
    "benchmark",
]

# A 64-bit float argument: float, int, or anything with __float__ or __index__.
_Float = Union[SupportsFloat, SupportsIndex]
# An integer argument: int, or anything with __index__; a float is refused.
_Int = SupportsIndex
# An object with the buffer protocol and one number per element (float64,
# float32, float16, signed or unsigned integers), such as a numpy array: read
# in one pass whatever its strides.
_Buffer = Any
# Weights: a sequence of numbers or a 1-D buffer.
_Vector = Union[Sequence[_Float], _Buffer]
# A matrix: a sequence of rows (each a _Vector) or a 2-D buffer.
_Matrix = Union[Sequence[_Vector], _Buffer]
# One run-log row: (elapsed nanoseconds, best value, current value, iteration).
_Row = Tuple[int, float, float, int]

@final
class LocalSearch:
    """A search algorithm bound to a shared Problem and its own copy of a Termination."""

    @staticmethod
    def simulated_annealing(
        start_temp: _Int,
        minimize: bool,
        problem: Problem,
        termination_function: Termination,
        cooling_function: Cooling,
        iterations_temperature: IterationsPerTemp,
    ) -> LocalSearch: ...
    @staticmethod
    def steepest_descent(
        minimize: bool, problem: Problem, termination_function: Termination
    ) -> LocalSearch: ...
    @staticmethod
    def tabu_search(
        minimize: bool,
        problem: Problem,
        termination_function: Termination,
        tabu_list_size: Optional[_Int] = None,
    ) -> LocalSearch: ...
    @staticmethod
    def vns(minimize: bool, problem: Problem, termination_function: Termination) -> LocalSearch: ...
    @staticmethod
    def robust_tabu_search(
        minimize: bool,
        problem: Problem,
        termination_function: Termination,
        seed: Optional[_Int] = None,
        tenure_min: Optional[_Int] = None,
        tenure_max: Optional[_Int] = None,
        aspiration: Optional[bool] = True,
        diversification: Optional[_Int] = None,
        perturb: Optional[bool] = True,
        stagnation: Optional[_Int] = None,
    ) -> LocalSearch:
        """Robust tabu search over swaps, whatever the problem's move type.

        Every iteration makes the best swap that is not tabu (a swap is tabu
        when both values it moves would return, within their tenure, to a
        position they left); with `aspiration` a tabu swap that reaches a new
        best is taken too, and a swap that makes an assignment left unmade for
        `diversification` iterations past its tenure is forced (0 never
        forces). Tenures are drawn uniformly from [tenure_min, tenure_max]
        (defaults 0.1 n and 0.3 n with `perturb`, 0.9 n and 1.1 n without;
        `diversification` defaults to 5 n^2).

        With `perturb` (the default) the run is a sequence of phases: once a
        phase's best has not improved for `stagnation` iterations (default
        50 n; at least 1), the next phase starts from the run's best state
        perturbed by k swaps of distinct positions (random and directed in
        turn), with a fresh memory; k grows while phases fail to improve the
        best and falls back after one that does. The run ends on its best
        state. perturb=False is the plain robust tabu search.
        Quadratic assignment kinds keep every swap's delta in a table updated
        in O(n^2) per iteration; other kinds rate all swaps through the
        problem each iteration. Starts from the problem's current state;
        rows are written at the start, at every new best (strictly better)
        and at the end. `seed` makes the run repeatable.
        """
        ...

    @staticmethod
    def iterated_local_search(
        minimize: bool,
        problem: Problem,
        termination_function: Termination,
        seed: Optional[_Int] = None,
        neighbors: Optional[_Int] = None,
    ) -> LocalSearch:
        """Descent to a local optimum, a kick, descent again; a result no worse
        than the state before the kick is kept, else that state comes back.

        A symmetric tsp problem (a complete table, or points) being minimised
        runs on its tour: 2-opt, Or-opt (segments of 1 to 3, either way round),
        3-opt and 4-opt moves, and Lin-Kernighan chains of up to five steps of
        up to four exchanges each, over the `neighbors` (default 6) candidate
        cities of each city (ranked by alpha-nearness: how much an edge
        lengthens a minimum 1-tree), kicked by a double bridge of segments (up
        to 100 cities, or 300 in one kick of four) next to the one of three
        random cities whose edge to its successor is longest beyond its shortest
        candidate edge; it also keeps a kicked tour longer than the one before
        the kick by less than a margin (a fraction of a mean edge, steered so
        that about 1.3 % of kicks are kept while longer), keeps n / 2 kicks
        whatever they cost after 5 n kicks without a shorter tour, and ends on
        the best tour seen, which also takes over every stretch (the same cities
        between the same two ends) where a later kept tour is shorter. Any other
        problem descends by the best move of its own move type and is kicked by
        three random moves of it. Runs until the termination function stops it;
        rows at the start, at every new best and at the end. `seed` makes the
        run repeatable (entropy when None).
        """
        ...

    def run(
        self, *, log: bool = True, progress: Optional[Callable[[_Row], object]] = None
    ) -> List[_Row]: ...
    def reset(self) -> None: ...
    def set_problem(self, problem: Problem) -> None: ...
    def set_termination(self, termination_function: Termination) -> None: ...

@final
class Problem:
    """A permutation state with its move type and evaluation, shared by every holder."""

    @staticmethod
    def array_problem(move_type: MoveType, evaluation: Evaluation) -> Problem: ...
    def set_eval_type(self, eval_type: Evaluation) -> None: ...
    def set_move_type(self, move_type: MoveType) -> None: ...
    def reset(self) -> None: ...
    def eval(self) -> float: ...
    def set_seed(self, seed: _Int) -> None: ...
    def state(self) -> List[int]: ...
    def best_state(self) -> List[int]: ...
    def set_state(self, state: Union[Sequence[_Int], _Buffer]) -> None: ...

@final
class Termination:
    """A stopping criterion; searches keep their own copy."""

    @staticmethod
    def max_sec(max_sec: _Int) -> Termination: ...
    @staticmethod
    def always_true() -> Termination: ...
    @staticmethod
    def max_iterations(max_iterations: _Int) -> Termination: ...
    @staticmethod
    def min_temp(min_temp: _Int) -> Termination: ...
    @staticmethod
    def multi_crit_and(vec: Sequence[Termination]) -> Termination: ...
    @staticmethod
    def multi_crit_or(vec: Sequence[Termination]) -> Termination: ...
    @staticmethod
    def must_improve() -> Termination: ...
    @staticmethod
    def no_improve(iter_without_imp: _Int) -> Termination: ...

@final
class IterationsPerTemp:
    """The number of moves simulated annealing tries at each temperature."""

    @staticmethod
    def cnst_iter_temp(iterations: _Int) -> IterationsPerTemp: ...

@final
class Cooling:
    """The geometric cooling factor of simulated annealing."""

    @staticmethod
    def geometric_cooling(alpha: _Float) -> Cooling: ...

@final
class Evaluation:
    """An objective function over permutations; problems keep their own copy."""

    @staticmethod
    def empty_bins(weights: _Vector, max_fill: _Float) -> Evaluation: ...
    @staticmethod
    def empty_space(weights: _Vector, max_fill: _Float) -> Evaluation: ...
    @staticmethod
    def empty_space_exp(weights: _Vector, max_fill: _Float) -> Evaluation: ...
    @staticmethod
    def tsp(distance_matrix: _Matrix) -> Evaluation: ...
    @staticmethod
    def qap(distance_matrix: _Matrix, flow_matrix: _Matrix) -> Evaluation: ...
    # QAPLIB's objective: the sum over all i, j of a[i][j] * b[p[i]][p[j]], where position
    # i of the state holds p[i]; a and b both n x n (ValueError otherwise).
    @staticmethod
    def qap_full(a: _Matrix, b: _Matrix) -> Evaluation: ...
    @staticmethod
    def tsp_from_dist_matrix(file: str) -> Evaluation: ...
    @staticmethod
    def tsp_from_coord2d(file: str) -> Evaluation: ...
    @staticmethod
    def tsp_from_dms(file: str) -> Evaluation: ...
    @staticmethod
    def tsp_from_coords(
        xy: Sequence[Sequence[_Float]], edge_weight_type: Optional[str] = None
    ) -> Evaluation: ...
    def greedy_tour(self) -> List[int]: ...
    # A TSPLIB95 .tsp or .atsp file (TYPE TSP or ATSP) with TSPLIB's own distances.
    @staticmethod
    def tsp_from_tsplib(file: str, *, points: Optional[bool] = None) -> Evaluation: ...
    # A QAPLIB .dat file, as qap_full of its two matrices.
    @staticmethod
    def qap_from_qaplib(file: str) -> Evaluation: ...

@final
class MoveType:
    """A neighbourhood with its own move generator; problems keep their own copy."""

    @staticmethod
    def swap(seed: Optional[_Int] = None) -> MoveType: ...
    @staticmethod
    def reverse(seed: Optional[_Int] = None) -> MoveType: ...
    @staticmethod
    def swap_tsp(seed: Optional[_Int] = None) -> MoveType: ...
    @staticmethod
    def or_opt(seed: Optional[_Int] = None) -> MoveType: ...
    @staticmethod
    def multi_neighbor(
        move_array: Sequence[MoveType], weights: Optional[Sequence[_Float]] = None
    ) -> MoveType: ...

def benchmark(
    algorithms: Sequence[LocalSearch],
    problems: Sequence[Problem],
    termination_function: Optional[Termination] = None,
    runs: Optional[_Int] = None,
    seeds: Optional[Sequence[_Int]] = None,
    *,
    log: bool = True,
) -> List[List[List[List[_Row]]]]: ...
