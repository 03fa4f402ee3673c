/*
 * Holds one process-wide loader, replaced by each install, and passes it the saved forms to
 * restore.
 */
#include "problem/custom_objective.h"

#include <atomic>

#include "common/failure.h"

namespace vornik {
namespace {

std::atomic<CustomObjectiveLoader> g_loader{nullptr};

}  // namespace

void install_custom_objective_loader(CustomObjectiveLoader loader) { g_loader.store(loader); }

std::shared_ptr<const CustomObjective> load_custom_objective(std::string_view saved) {
  // Read once, so the pointer tested is the one called.
  const CustomObjectiveLoader loader = g_loader.load();
  if (loader == nullptr) throw Rejection("a custom objective cannot be restored here");
  return loader(saved);
}

}  // namespace vornik
