// The module function benchmark: every search on every problem once per seed.
#include "experiment/benchmark.h"

#include <unistd.h>

#include <cerrno>

#include "python/errors.h"
#include "python/method_table.h"
#include "python/object_model.h"
#include "python/results.h"
#include "python/run_watch.h"

namespace vornik::py {
namespace {

// The position of a parameter in this list is the index benchmark_function passes to Args, from 0
// for algorithms to 5 for log, so a reordering here has to be made there too.
const MethodSignature kBenchmark{"benchmark()",
                                 {{"algorithms", "Sequence[LocalSearch]"},
                                  {"problems", "Sequence[Problem]"},
                                  {"termination_function", "Optional[Termination]", true},
                                  {"runs", "Optional[_Int]", true},
                                  {"seeds", "Optional[Sequence[_Int]]", true},
                                  {"log", "bool", true, true, "True"}},
                                 "List[List[List[List[_Row]]]]"};

// The fixed line goes to the operating system's standard output, not to
// Python's sys.stdout.
void write_marker_line() {
  // sizeof counts the closing NUL, so the loop stops at sizeof - 1, which is 4 bytes.
  static const char kLine[] = "hii\n";
  std::size_t done = 0;
  // write may take only part of the line: after 1 byte, the next turn asks for the other 3 from
  // offset 1.
  while (done < sizeof kLine - 1) {
    ssize_t w = ::write(STDOUT_FILENO, kLine + done, sizeof kLine - 1 - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // an unwritable stdout does not stop the benchmark
    }
    done += static_cast<std::size_t>(w);
  }
}

// Each converted item is released into the list because PyList_SET_ITEM takes over the reference.
// If convert throws, the list is dropped with its remaining slots still NULL, which a list allows.
template <class T, class Item, class F>
Ref list_of(const std::vector<Item>& items, F&& convert) {
  Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(items.size())));
  for (std::size_t k = 0; k < items.size(); ++k)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), convert(items[k]).release());
  return list;
}

PyObject* benchmark_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    Args a(kBenchmark, args, kwargs);
    // These references keep the Python instances alive until the function returns.
    std::vector<Ref> algorithm_objects = a.to_instance_list(0, class_object(kLocalSearch));
    std::vector<Ref> problem_objects = a.to_instance_list(1, class_object(kProblem));
    std::optional<TerminationFunction> termination;
    if (a.present(2))
      termination = unwrap<TerminationFunction>(a.to_instance(2, class_object(kTermination)));
    std::optional<std::uint64_t> runs;
    if (a.present(3)) runs = a.to_u64(3);
    std::optional<std::vector<std::uint64_t>> seeds;
    if (a.present(4)) seeds = a.to_u64_list(4);
    const bool log = a.present(5) ? a.to_bool(5) : true;

    // Written only once the arguments are converted, so a call refused there prints nothing.
    write_marker_line();

    std::vector<LocalSearchHandle> algorithms;
    algorithms.reserve(algorithm_objects.size());
    for (const Ref& o : algorithm_objects) algorithms.push_back(unwrap<LocalSearchHandle>(o.get()));
    std::vector<ProblemHandle> problems;
    problems.reserve(problem_objects.size());
    for (const Ref& o : problem_objects) problems.push_back(unwrap<ProblemHandle>(o.get()));

    RunWatch watch(nullptr);
    BenchmarkResult result = watch.run([&](RunControl& control) {
      return benchmark(algorithms, problems, termination, runs, seeds, log, control);
    });
    // Three nested list_of calls around run_log_to_list make the four list levels of the
    // annotation.
    return list_of<void>(result,
                         [](const auto& per_problem) {
                           return list_of<void>(per_problem, [](const auto& per_seed) {
                             return list_of<void>(
                                 per_seed, [](const RunLog& log) { return run_log_to_list(log); });
                           });
                         })
        .release();
  });
}

}  // namespace

PyMethodDef* benchmark_def() {
  // Python keeps a pointer to a method definition instead of copying it, so the table is static:
  // built on the first call and returned again afterwards.
  static PyMethodDef* const def =
      method_table({{method_cast(benchmark_function), METH_VARARGS | METH_KEYWORDS, kBenchmark}});
  return def;
}

}  // namespace vornik::py
