// Looking for pending signals from native code: which thread is the main one
// (Python runs signal handlers there only) and running the handlers.
#pragma once

#include "python/py_ref.h"

namespace vornik::py {

// Learns the main thread and prepares the handler check; called once at
// module initialisation, so that no Python code has to run for it later, when
// a signal arriving inside that code would raise in the wrong place. False
// with an error set on failure.
bool init_signal_checks();

// Whether the calling thread is the one Python runs signal handlers on. Needs
// no interpreter lock.
bool on_main_thread();

// Runs the handlers of pending signals (interpreter lock held): -1 with the
// exception a handler raised, else 0.
int run_signal_handlers();

}  // namespace vornik::py
