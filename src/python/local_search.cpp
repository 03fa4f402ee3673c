// LocalSearch: the six algorithm constructors and the instance methods that
// run a search under its lock (search first, then its problem).
#include "local_search/local_search.h"

#include "local_search/iterated_local_search/iterated_local_search.h"
#include "local_search/robust_tabu_search/robust_tabu_search.h"
#include "local_search/simulated_annealing/simulated_annealing.h"
#include "local_search/steepest_descent/steepest_descent.h"
#include "local_search/tabu_search/tabu_search.h"
#include "local_search/vns/variable_neighborhood.h"
#include "python/errors.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/results.h"
#include "python/run_watch.h"
#include "python/saving.h"
#include "python/values.h"
#include "serial/saved.h"

namespace vornik::py {
namespace {

constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;
constexpr int kInstance = METH_VARARGS | METH_KEYWORDS;
constexpr std::uint32_t kDefaultTabuListSize = 7;

const MethodSignature kSimulatedAnnealing{"LocalSearch.simulated_annealing()",
                                          {{"start_temp"},
                                           {"minimize"},
                                           {"problem"},
                                           {"termination_function"},
                                           {"cooling_function"},
                                           {"iterations_temperature"}}};
const MethodSignature kSteepestDescent{"LocalSearch.steepest_descent()",
                                       {{"minimize"}, {"problem"}, {"termination_function"}}};
const MethodSignature kTabuSearch{
    "LocalSearch.tabu_search()",
    {{"minimize"}, {"problem"}, {"termination_function"}, {"tabu_list_size", true}}};
const MethodSignature kRobustTabuSearch{"LocalSearch.robust_tabu_search()",
                                        {{"minimize"},
                                         {"problem"},
                                         {"termination_function"},
                                         {"seed", true},
                                         {"tenure_min", true},
                                         {"tenure_max", true},
                                         {"aspiration", true, false, "True"},
                                         {"diversification", true},
                                         {"perturb", true, false, "True"},
                                         {"stagnation", true}}};
const MethodSignature kVns{"LocalSearch.vns()",
                           {{"minimize"}, {"problem"}, {"termination_function"}}};
const MethodSignature kIteratedLocalSearch{
    "LocalSearch.iterated_local_search()",
    {{"minimize"}, {"problem"}, {"termination_function"}, {"seed", true}, {"neighbors", true}}};
const MethodSignature kRun{"LocalSearch.run()",
                           {{"log", true, true, "True"}, {"progress", true, true}}};
const MethodSignature kSetProblem{"LocalSearch.set_problem()", {{"problem"}}};
const MethodSignature kSetTermination{"LocalSearch.set_termination()", {{"termination_function"}}};
const MethodSignature kReset{"LocalSearch.reset()", {}};
const MethodSignature kReduce{"LocalSearch.__reduce__()", {}};

const ProblemHandle& problem_arg(const Args& a, std::size_t k) {
  return unwrap<ProblemHandle>(a.to_instance(k, class_object(kProblem)));
}
const TerminationFunction& termination_arg(const Args& a, std::size_t k) {
  return unwrap<TerminationFunction>(a.to_instance(k, class_object(kTermination)));
}

template <class Search, class... Extra>
PyObject* wrap_search(Extra&&... extra) {
  return wrap(kLocalSearch,
              LocalSearchHandle(std::make_unique<Search>(std::forward<Extra>(extra)...)));
}

PyObject* simulated_annealing(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSimulatedAnnealing, args, kwargs);
    std::uint32_t start_temp = a.to_index(0);
    bool minimize = a.to_bool(1);
    const ProblemHandle& problem = problem_arg(a, 2);
    const TerminationFunction& termination = termination_arg(a, 3);
    double alpha = unwrap<GeometricCooling>(a.to_instance(4, class_object(kCooling))).alpha;
    std::uint32_t iterations =
        unwrap<ConstantIterations>(a.to_instance(5, class_object(kIterationsPerTemp))).iterations;
    return wrap_search<SimulatedAnnealing>(problem, termination, minimize, start_temp, alpha,
                                           iterations);
  });
}

PyObject* steepest_descent(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSteepestDescent, args, kwargs);
    bool minimize = a.to_bool(0);
    const ProblemHandle& problem = problem_arg(a, 1);
    const TerminationFunction& termination = termination_arg(a, 2);
    return wrap_search<SteepestDescent>(problem, termination, minimize);
  });
}

PyObject* tabu_search(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kTabuSearch, args, kwargs);
    bool minimize = a.to_bool(0);
    const ProblemHandle& problem = problem_arg(a, 1);
    const TerminationFunction& termination = termination_arg(a, 2);
    std::uint32_t size = a.present(3) ? a.to_index(3) : kDefaultTabuListSize;
    return wrap_search<TabuSearch>(problem, termination, minimize, size);
  });
}

PyObject* robust_tabu_search(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kRobustTabuSearch, args, kwargs);
    bool minimize = a.to_bool(0);
    const ProblemHandle& problem = problem_arg(a, 1);
    const TerminationFunction& termination = termination_arg(a, 2);
    std::optional<std::uint64_t> seed;
    if (a.present(3)) seed = a.to_u64(3);
    RobustTabuSettings settings;
    if (a.present(4)) settings.tenure_min = a.to_index(4);
    if (a.present(5)) settings.tenure_max = a.to_index(5);
    if (a.present(6)) settings.aspiration = a.to_bool(6);
    if (a.present(7)) settings.diversification = a.to_u64(7);
    if (a.present(8)) settings.perturb = a.to_bool(8);
    if (a.present(9)) settings.stagnation = a.to_u64(9);
    return wrap_search<RobustTabuSearch>(problem, termination, minimize, seed, settings);
  });
}

PyObject* vns(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kVns, args, kwargs);
    bool minimize = a.to_bool(0);
    const ProblemHandle& problem = problem_arg(a, 1);
    const TerminationFunction& termination = termination_arg(a, 2);
    return wrap_search<VariableNeighborhood>(problem, termination, minimize);
  });
}

PyObject* iterated_local_search(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kIteratedLocalSearch, args, kwargs);
    bool minimize = a.to_bool(0);
    const ProblemHandle& problem = problem_arg(a, 1);
    const TerminationFunction& termination = termination_arg(a, 2);
    std::optional<std::uint64_t> seed;
    if (a.present(3)) seed = a.to_u64(3);
    IteratedLocalSearchOptions options;
    if (a.present(4)) {
      options.neighbors = a.to_index(4);
      if (options.neighbors == 0)
        throw Rejection("LocalSearch.iterated_local_search(): neighbors must be at least 1, got 0");
    }
    return wrap_search<IteratedLocalSearch>(problem, termination, minimize, seed, options);
  });
}

// Positional arguments get the interpreter's own refusal of a method that
// takes none, as when run took no parameters at all.
PyObject* takes_nothing(PyObject*, PyObject*) { return none(); }

PyObject* refuse_positional(PyObject* self, PyObject* args) {
  static PyMethodDef no_arguments{"run", method_cast(takes_nothing), METH_NOARGS, nullptr};
  Ref descriptor = Ref::check(PyDescr_NewMethod(class_object(kLocalSearch), &no_arguments));
  Ref call_args = Ref::check(PySequence_Concat(Ref::check(PyTuple_Pack(1, self)).get(), args));
  Ref result = Ref::check(PyObject_Call(descriptor.get(), call_args.get(), nullptr));
  return result.release();  // not reached: the interpreter refuses the call
}

PyObject* run(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    if (args != nullptr && PyTuple_GET_SIZE(args) > 0) return refuse_positional(self, args);
    Args a(kRun, args, kwargs);
    LocalSearchHandle& handle = receiver<LocalSearchHandle>(self, kLocalSearch);
    const bool log = a.present(0) ? a.to_bool(0) : true;
    PyObject* progress = a.present(1) ? a.to_callable(1) : nullptr;
    RunWatch watch(progress);
    RunLog rows = watch.run([&](RunControl& control) {
      return handle.with_lock([&](LocalSearch& s) { return s.run(log, control); });
    });
    return run_log_to_list(rows).release();
  });
}

PyObject* reset(PyObject* self, PyObject*) {
  return guarded([&] {
    receiver<LocalSearchHandle>(self, kLocalSearch).with_lock([](LocalSearch& s) { s.reset(); });
    return none();
  });
}

PyObject* set_problem(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kSetProblem, args, kwargs);
    LocalSearchHandle& handle = receiver<LocalSearchHandle>(self, kLocalSearch);
    const ProblemHandle& problem = problem_arg(a, 0);
    handle.with_lock([&](LocalSearch& s) { s.set_problem(problem); });
    return none();
  });
}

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
  return guarded(
      [&] { return reduce_to(serial::to_bytes(receiver<LocalSearchHandle>(self, kLocalSearch))); });
}

}  // namespace

PyMethodDef* local_search_methods() {
  static PyMethodDef* const table = method_table({
      {method_cast(simulated_annealing), kStatic, kSimulatedAnnealing},
      {method_cast(steepest_descent), kStatic, kSteepestDescent},
      {method_cast(tabu_search), kStatic, kTabuSearch},
      {method_cast(vns), kStatic, kVns},
      {method_cast(robust_tabu_search), kStatic, kRobustTabuSearch},
      {method_cast(iterated_local_search), kStatic, kIteratedLocalSearch},
      {method_cast(run), kInstance, kRun},
      {method_cast(reset), METH_NOARGS, kReset},
      {method_cast(set_problem), kInstance, kSetProblem},
      {method_cast(set_termination), kInstance, kSetTermination},
      {method_cast(reduce), METH_NOARGS, kReduce},
  });
  return table;
}
void dealloc_local_search(PyObject* self) { dealloc_wrapper<LocalSearchHandle>(self); }

}  // namespace vornik::py
