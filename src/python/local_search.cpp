// LocalSearch: the seven algorithm constructors and the instance methods that
// run a search under its lock (search first, then its problem).
#include "local_search/local_search.h"

#include "local_search/iterated_greedy/iterated_greedy.h"
#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/robust_tabu_search/robust_tabu_search.h"
#include "local_search/simulated_annealing/simulated_annealing.h"
#include "local_search/steepest_descent/steepest_descent.h"
#include "local_search/tabu_search/tabu_search.h"
#include "local_search/vns/variable_neighborhood.h"
#include "python/annealing_schedule.h"
#include "python/errors.h"
#include "python/interruptible.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/results.h"
#include "python/run_watch.h"
#include "python/saving.h"
#include "serial/saved.h"
#include "termination/termination_function.h"

namespace vornik::py {
namespace {

// For the constructors, which are called on the class: METH_STATIC makes the interpreter pass null
// as the first argument, which is why those functions leave it unnamed.
constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;
constexpr int kInstance = METH_VARARGS | METH_KEYWORDS;
// Passed to TabuSearch when the call gives no tabu_list_size.
constexpr std::uint32_t kDefaultTabuListSize = 7;

// These shared parameters must stay above the signatures: constants in one source file are
// initialised from top to bottom, and search_params() copies them while the signatures below are
// being built.
const Param kProblemParam{"problem", "Problem"};
const Param kTerminationParam{"termination_function", "Termination"};
const Param kSeed{"seed", "Optional[_Int]", true};

// What every search constructor takes, read by search_args; a search's own
// parameters follow (simulated annealing's start temperature leads).
std::vector<Param> search_params(std::vector<Param> own = {}, std::vector<Param> leading = {}) {
  // Without leading parameters the shared three take positions 0 to 2 and the search's own start
  // at 3. Each leading parameter moves all of these up by one. The constructors read arguments by
  // these numbers, so a parameter inserted here or in a signature means renumbering the reads.
  std::vector<Param> params = std::move(leading);
  params.insert(params.end(), {{"minimize", "bool"}, kProblemParam, kTerminationParam});
  params.insert(params.end(), own.begin(), own.end());
  return params;
}

// Positions: start_temp 0, minimize 1, problem 2, termination_function 3, cooling_function 4,
// iterations_temperature 5. The leading start_temp is the reason search_args() takes a starting
// position.
const MethodSignature kSimulatedAnnealing{
    "LocalSearch.simulated_annealing()",
    search_params(
        {{"cooling_function", "Cooling"}, {"iterations_temperature", "IterationsPerTemp"}},
        {{"start_temp", "_Int"}}),
    "LocalSearch"};
const MethodSignature kSteepestDescent{"LocalSearch.steepest_descent()", search_params(),
                                       "LocalSearch"};
// The search's single own parameter, tabu_list_size, is at position 3.
const MethodSignature kTabuSearch{"LocalSearch.tabu_search()",
                                  search_params({{"tabu_list_size", "Optional[_Int]", true}}),
                                  "LocalSearch"};
// Own parameters run from seed at 3 to stagnation at 9, and robust_tabu_search() reads them by
// those numbers. The defaults described in the text are not applied in this source: an argument
// left out leaves its RobustTabuSettings field as constructed.
const MethodSignature kRobustTabuSearch{
    "LocalSearch.robust_tabu_search()",
    search_params({kSeed,
                   {"tenure_min", "Optional[_Int]", true},
                   {"tenure_max", "Optional[_Int]", true},
                   {"aspiration", "Optional[bool]", true, false, "True"},
                   {"diversification", "Optional[_Int]", true},
                   {"perturb", "Optional[bool]", true, false, "True"},
                   {"stagnation", "Optional[_Int]", true}}),
    "LocalSearch",
    "Robust tabu search over swaps, whatever the problem's move type.\n"
    "\n"
    "Every iteration makes the best swap that is not tabu (a swap is tabu\n"
    "when both values it moves would return, within their tenure, to a\n"
    "position they left); with `aspiration` a tabu swap that reaches a new\n"
    "best is taken too, and a swap that makes an assignment left unmade for\n"
    "`diversification` iterations past its tenure is forced (0 never\n"
    "forces). Tenures are drawn uniformly from [tenure_min, tenure_max]\n"
    "(defaults 0.1 n and 0.3 n with `perturb`, 0.9 n and 1.1 n without;\n"
    "`diversification` defaults to 5 n^2). With `perturb` and both bounds\n"
    "left to default, the first phase takes 0.9 n and 1.1 n when the\n"
    "criterion allows at most 5 s and one of the quadratic assignment\n"
    "tables has 5 % or more zero entries off its diagonal.\n"
    "\n"
    "With `perturb` (the default) the run is a sequence of phases: once a\n"
    "phase's best has not improved for `stagnation` iterations (default\n"
    "50 n; at least 1), or the phase returns to its best value a third\n"
    "time without bettering it (the first phase: 20 times both), the\n"
    "next phase starts from the run's best state\n"
    "perturbed by k swaps of distinct positions (random and directed in\n"
    "turn), with a fresh memory; k grows while phases fail to improve the\n"
    "best and falls back after one that does. The run ends on its best\n"
    "state. perturb=False is the plain robust tabu search.\n"
    "Quadratic assignment kinds keep every swap's delta in a table updated\n"
    "in O(n^2) per iteration; other kinds rate all swaps through the\n"
    "problem each iteration. Starts from the problem's current state;\n"
    "rows are written at the start, at every new best (strictly better)\n"
    "and at the end. `seed` makes the run repeatable."};
const MethodSignature kVns{"LocalSearch.vns()", search_params(), "LocalSearch"};
// seed is at position 3 and neighbors at 4. The text is what users read about the method, so a
// change to the search's constants or stopping rules has to be carried over to it.
const MethodSignature kIteratedLocalSearch{
    "LocalSearch.iterated_local_search()",
    search_params({kSeed, {"neighbors", "Optional[_Int]", true}}), "LocalSearch",
    "Descent to a local optimum, a kick, descent again; a result no worse\n"
    "than the state before the kick is kept, else that state comes back.\n"
    "\n"
    "A symmetric tsp problem (a complete table, or points) being minimised\n"
    "runs on its tour: 2-opt, Or-opt (segments of 1 to 3, either way round),\n"
    "3-opt and 4-opt moves, and Lin-Kernighan chains of up to five steps of\n"
    "up to four exchanges each, over the `neighbors` (default 6) candidate\n"
    "cities of each city (ranked by alpha-nearness: how much an edge\n"
    "lengthens a minimum 1-tree), kicked by a double bridge of segments (up\n"
    "to 100 cities, or 300 in one kick of four) next to the one of three\n"
    "random cities whose edge to its successor is longest beyond its shortest\n"
    "candidate edge; it also keeps a kicked tour longer than the one before\n"
    "the kick by less than a margin (a fraction of a mean edge, steered so\n"
    "that about 1.3 % of kicks are kept while longer), keeps n / 2 kicks\n"
    "whatever they cost after 5 n kicks without a shorter tour, and ends on\n"
    "the best tour seen, which also takes over every stretch (the same cities\n"
    "between the same two ends) where a later kept tour is shorter. An\n"
    "asymmetric tsp table (complete, finite off the diagonal) being minimised\n"
    "runs that search on a symmetric tour of 2 n cities (each city, entered,\n"
    "beside its twin, left), whose moves keep the direction of travel, with\n"
    "no margin, no 4-opt or chains, and n / 4 kicks kept after 30 n without a\n"
    "shorter tour, after up to 16 walks from random tours (2000 kicks in all)\n"
    "that the best tour takes stretches from; the values it logs are the\n"
    "evaluation's. Any other\n"
    "problem descends by the best move of its own move type, is kicked by\n"
    "three random moves of it, and ends on its best state (a kept state of\n"
    "equal value can have walked away from it). A move whose gain is\n"
    "infinite or NaN is never made. Runs until the termination function stops it;\n"
    "rows at the start, at every new best and at the end. `seed` makes the\n"
    "run repeatable (entropy when None)."};
// Own parameters: seed 3, destruction 4, temperature 5, local_search 6.
const MethodSignature kIteratedGreedy{
    "LocalSearch.iterated_greedy()",
    search_params({kSeed,
                   {"destruction", "Optional[_Int]", true},
                   {"temperature", "Optional[_Float]", true},
                   {"local_search", "Optional[bool]", true, false, "True"}}),
    "LocalSearch",
    "Iterated greedy over insertions, for any problem whatever its move type.\n"
    "\n"
    "Each iteration takes `destruction` (default 4) random elements to the\n"
    "end of the state and puts each back, in the order taken, at its best\n"
    "place among the elements before it; with `local_search` (the default)\n"
    "every element in random order then moves to its best place while that\n"
    "improves. The result is kept when no worse than the state before the\n"
    "iteration, and when worse by w with probability e^(-w / temperature)\n"
    "(default 0: never); otherwise that state comes back. Moves are one-\n"
    "element or-opt moves rated by the problem's exact deltas; every kept\n"
    "value is summed afresh. The first iteration is the descent from the\n"
    "start. Runs until the termination function stops it and ends on the\n"
    "best state; rows at the start, at every new best and at the end.\n"
    "`seed` makes the run repeatable (entropy when None)."};
// Both parameters are read by position in run(), log as 0 and progress as 1, though run() refuses
// any call that passes arguments positionally.
const MethodSignature kRun{"LocalSearch.run()",
                           {{"log", "bool", true, true, "True"},
                            {"progress", "Optional[Callable[[_Row], object]]", true, true}},
                           "List[_Row]"};
// Reuses the constructors' parameter, so the name and type shown for a problem are the same in
// both places.
const MethodSignature kSetProblem{"LocalSearch.set_problem()", {kProblemParam}, "None"};
const MethodSignature kSetTermination{"LocalSearch.set_termination()", {kTerminationParam}, "None"};
const MethodSignature kReset{"LocalSearch.reset()", {}, "None"};
const MethodSignature kReduce{"LocalSearch.__reduce__()", {}};

// Checks the argument against the Problem class and returns a reference into the wrapped object,
// not a copy. It holds only as long as the call's arguments keep that object alive, so it must not
// be stored beyond the call.
const ProblemHandle& problem_arg(const Args& a, std::size_t k) {
  return unwrap<ProblemHandle>(a.to_instance(k, class_object(kProblem)));
}
// Same contract as problem_arg(): a checked reference that is borrowed from the argument.
const TerminationFunction& termination_arg(const Args& a, std::size_t k) {
  return unwrap<TerminationFunction>(a.to_instance(k, class_object(kTermination)));
}

// The parameters of search_params, from position `first` on, converted in
// their order.
struct SearchArgs {
  // Lives for one constructor call only, since two of its members refer into the caller's
  // arguments.
  bool minimize;
  const ProblemHandle& problem;
  const TerminationFunction& termination;
};
SearchArgs search_args(const Args& a, std::size_t first) {
  // A braced list is evaluated from left to right, unlike the arguments of a function call. With
  // several bad arguments the error is therefore about the first one in the signature: minimize,
  // then the problem, then the termination function.
  return {a.to_bool(first), problem_arg(a, first + 1), termination_arg(a, first + 2)};
}

// An absent seed stays an empty optional instead of becoming a number, so the search can tell it
// apart from an explicit seed of 0.
std::optional<std::uint64_t> seed_arg(const Args& a, std::size_t k) {
  if (!a.present(k)) return std::nullopt;
  return a.to_u64(k);
}

// Builds the native search and hands it to a new LocalSearch object. All seven constructors end
// here, so they yield the same Python type and differ only in the Search behind the handle.
template <class Search, class... Extra>
PyObject* wrap_search(const SearchArgs& s, Extra&&... extra) {
  // The native constructors take problem, termination, minimize, which is not the Python order;
  // the search's own settings follow in the order the caller gave them.
  return wrap(kLocalSearch,
              LocalSearchHandle(std::make_unique<Search>(s.problem, s.termination, s.minimize,
                                                         std::forward<Extra>(extra)...)));
}

// A search that refuses its problem names itself in the message.
template <class F>
PyObject* naming_rejections(const MethodSignature& sig, F&& make) {
  // Only a Rejection is reworded; other exceptions pass through unchanged. The qualified name
  // already carries its parentheses, so a message reads "LocalSearch.iterated_greedy(): " followed
  // by the original reason.
  try {
    return make();
  } catch (const Rejection& e) {
    throw Rejection(std::string(sig.qualname) + ": " + e.what());
  }
}

// The one constructor whose shared parameters do not start at 0: start_temp comes first, so
// search_args() reads from position 1.
PyObject* simulated_annealing(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSimulatedAnnealing, args, kwargs);
    std::uint32_t start_temp = a.to_index(0);
    const SearchArgs search = search_args(a, 1);
    // Only the number alpha is taken from the cooling object, and likewise only the count from the
    // iterations object below. The search keeps no tie to either Python object.
    double alpha = unwrap<GeometricCooling>(a.to_instance(4, class_object(kCooling))).alpha;
    std::uint32_t iterations =
        unwrap<ConstantIterations>(a.to_instance(5, class_object(kIterationsPerTemp))).iterations;
    return wrap_search<SimulatedAnnealing>(search, start_temp, alpha, iterations);
  });
}

// Takes just the three shared parameters, so no position after 2 is read.
PyObject* steepest_descent(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSteepestDescent, args, kwargs);
    const SearchArgs search = search_args(a, 0);
    return wrap_search<SteepestDescent>(search);
  });
}

PyObject* tabu_search(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kTabuSearch, args, kwargs);
    const SearchArgs search = search_args(a, 0);
    // The default is filled in here rather than in the native class, so TabuSearch is given a size
    // in either case.
    std::uint32_t size = a.present(3) ? a.to_index(3) : kDefaultTabuListSize;
    return wrap_search<TabuSearch>(search, size);
  });
}

// Reads its arguments in signature order, so the first faulty one is the one reported, and builds
// the search only after every conversion has succeeded.
PyObject* robust_tabu_search(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kRobustTabuSearch, args, kwargs);
    const SearchArgs search = search_args(a, 0);
    const std::optional<std::uint64_t> seed = seed_arg(a, 3);
    RobustTabuSettings settings;
    // Each field is overwritten only if its argument was given. An absent bound thus stays
    // distinguishable from a given one, which the choice of tenures for the first phase depends
    // on.
    if (a.present(4)) settings.tenure_min = a.to_index(4);
    if (a.present(5)) settings.tenure_max = a.to_index(5);
    if (a.present(6)) settings.aspiration = a.to_bool(6);
    // Read as a 64-bit value because iteration counts of this kind outgrow 32 bits: the documented
    // default of 5 n^2 is already 4,500,000,000 at n = 30,000, above the 32-bit limit of
    // 4,294,967,295. The stagnation limit below is read the same way.
    if (a.present(7)) settings.diversification = a.to_u64(7);
    if (a.present(8)) settings.perturb = a.to_bool(8);
    if (a.present(9)) settings.stagnation = a.to_u64(9);
    return wrap_search<RobustTabuSearch>(search, seed, settings);
  });
}

// Like steepest descent, has no settings of its own; only the Search type handed to wrap_search()
// differs.
PyObject* vns(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kVns, args, kwargs);
    const SearchArgs search = search_args(a, 0);
    return wrap_search<VariableNeighborhood>(search);
  });
}

PyObject* iterated_local_search(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kIteratedLocalSearch, args, kwargs);
    const SearchArgs search = search_args(a, 0);
    const std::optional<std::uint64_t> seed = seed_arg(a, 3);
    // Starts from the option defaults; neighbors replaces its field only when given.
    IteratedLocalSearchOptions options;
    if (a.present(4)) options.neighbors = a.to_index(4);
    // Only the construction is wrapped. The arguments were converted above, so an error about one
    // of them does not get the method's name put in front by this helper.
    return naming_rejections(kIteratedLocalSearch, [&] {
      return wrap_search<IteratedLocalSearch>(search, seed, options);
    });
  });
}

PyObject* iterated_greedy(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kIteratedGreedy, args, kwargs);
    const SearchArgs search = search_args(a, 0);
    const std::optional<std::uint64_t> seed = seed_arg(a, 3);
    // As in the other constructors with options, an argument left out keeps the default from the
    // options type.
    IteratedGreedyOptions options;
    if (a.present(4)) options.destruction = a.to_index(4);
    // By the acceptance rule in the signature's text, a result worse by 2 at temperature 4 is kept
    // with probability e^(-0.5), about 0.61.
    if (a.present(5)) options.temperature = a.to_f64(5);
    if (a.present(6)) options.local_search = a.to_bool(6);
    return naming_rejections(kIteratedGreedy,
                             [&] { return wrap_search<IteratedGreedy>(search, seed, options); });
  });
}

// Positional arguments get the interpreter's own refusal of a method that
// takes none, as when run took no parameters at all.
PyObject* takes_nothing(PyObject*, PyObject*) { return none(); }

// Raises the interpreter's own TypeError by making a real call that has to fail: a throwaway
// method named run, declared to take no arguments, is called with the ones the user passed.
PyObject* refuse_positional(PyObject* self, PyObject* args) {
  // Static because the descriptor keeps a pointer to this definition, not a copy of it, and an
  // exception or traceback may keep the descriptor alive after this function has ended.
  static PyMethodDef no_arguments{"run", method_cast(takes_nothing), METH_NOARGS, nullptr};
  Ref descriptor = Ref::check(PyDescr_NewMethod(class_object(kLocalSearch), &no_arguments));
  // A descriptor called directly expects the instance first. For search.run(5) the tuple becomes
  // (search, 5), which leaves one argument too many for a METH_NOARGS method.
  Ref call_args = Ref::check(PySequence_Concat(Ref::check(PyTuple_Pack(1, self)).get(), args));
  // The refusal comes back as null with the error set, and Ref::check turns that into the
  // exception that leaves this function.
  Ref result = Ref::check(PyObject_Call(descriptor.get(), call_args.get(), nullptr));
  return result.release();  // not reached: the interpreter refuses the call
}

// Runs the search with its handle locked and returns the logged rows as a Python list. Arguments
// are checked first, so a bad one is reported before the search is touched.
PyObject* run(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    // Comes before the parsing by signature so that positional arguments get the refusal above and
    // not a message from Args. The args tuple may be null, hence the first test.
    if (args != nullptr && PyTuple_GET_SIZE(args) > 0) return refuse_positional(self, args);
    Args a(kRun, args, kwargs);
    LocalSearchHandle& handle = receiver<LocalSearchHandle>(self, kLocalSearch);
    const bool log = a.present(0) ? a.to_bool(0) : true;
    // Borrowed from the call's arguments, which outlive the run; null means that no progress
    // callable was given.
    PyObject* progress = a.present(1) ? a.to_callable(1) : nullptr;
    RunWatch watch(progress);
    // The handle is locked inside the watched section, not before it, so waiting for a search that
    // another thread is using is covered by the watch too. The lambda's result is the finished
    // log, and the handle's lock is given up before watch.run() returns.
    RunLog rows = watch.run([&](RunControl& control) {
      return handle.with_lock([&](LocalSearch& s) { return s.run(log, control); });
    });
    // The list is built after the search has been unlocked, so creating Python objects cannot hold
    // up another user of the search. release() passes the only reference on to the caller.
    return run_log_to_list(rows).release();
  });
}

// Registered with METH_NOARGS, so the interpreter refuses any arguments itself and the second
// parameter is unused.
PyObject* reset(PyObject* self, PyObject*) {
  return guarded([&] {
    receiver<LocalSearchHandle>(self, kLocalSearch).with_lock([](LocalSearch& s) { s.reset(); });
    return none();
  });
}

// Swaps the problem under the search's lock, so the change cannot land in the middle of a run,
// which holds the same lock from start to end.
PyObject* set_problem(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSetProblem, args, kwargs);
    LocalSearchHandle& handle = receiver<LocalSearchHandle>(self, kLocalSearch);
    // Converted before the lock is taken: an argument of the wrong type fails here, without
    // waiting for a busy search and with the old problem still in place.
    const ProblemHandle& problem = problem_arg(a, 0);
    handle.with_lock([&](LocalSearch& s) { s.set_problem(problem); });
    return none();
  });
}

// Follows the same steps as set_problem(): convert first, then lock and replace, so a running
// search finishes under the termination function it started with.
PyObject* set_termination(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSetTermination, args, kwargs);
    LocalSearchHandle& handle = receiver<LocalSearchHandle>(self, kLocalSearch);
    const TerminationFunction& termination = termination_arg(a, 0);
    handle.with_lock([&](LocalSearch& s) { s.set_termination(termination); });
    return none();
  });
}

// Pickles and copies carry a copy of the problem, not a share of it.
PyObject* reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    const LocalSearchHandle& handle = receiver<LocalSearchHandle>(self, kLocalSearch);
    // The bytes are made with the interpreter lock released, so to_bytes() must not touch Python.
    // The lock is held again by the time reduce_to() receives them. If a signal handler raises
    // meanwhile, interruptible() throws and no partial result gets that far.
    return reduce_to(interruptible([&] { return serial::to_bytes(handle); }));
  });
}

}  // namespace

// Builds the table on the first call and returns the same one afterwards. It has to last as long
// as the type, whose methods point into it, so it is never freed. method_cast hides each
// function's real signature, which makes the flags the only statement of how to call it: a
// function taking kwargs needs kStatic or kInstance, one with two parameters METH_NOARGS.
PyMethodDef* local_search_methods() {
  static PyMethodDef* const table = method_table({
      {method_cast(simulated_annealing), kStatic, kSimulatedAnnealing},
      {method_cast(steepest_descent), kStatic, kSteepestDescent},
      {method_cast(tabu_search), kStatic, kTabuSearch},
      {method_cast(vns), kStatic, kVns},
      {method_cast(robust_tabu_search), kStatic, kRobustTabuSearch},
      {method_cast(iterated_local_search), kStatic, kIteratedLocalSearch},
      {method_cast(iterated_greedy), kStatic, kIteratedGreedy},
      {method_cast(run), kInstance, kRun},
      {method_cast(reset), METH_NOARGS, kReset},
      {method_cast(set_problem), kInstance, kSetProblem},
      {method_cast(set_termination), kInstance, kSetTermination},
      {method_cast(reduce), METH_NOARGS, kReduce},
  });
  return table;
}
// Gives the generic wrapper cleanup the handle type that wrap_search() stored; the two must name
// the same type, or the wrong destructor would run.
void dealloc_local_search(PyObject* self) { dealloc_wrapper<LocalSearchHandle>(self); }

}  // namespace vornik::py
