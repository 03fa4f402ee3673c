#!/usr/bin/env bash
# Builds the extension with ThreadSanitizer into its own virtual environment
# and build tree, then runs the thread stress (fuzz/python/thread_stress.py)
# against it under CPython.
#
#   tools/build_tsan.sh [SECONDS [THREADS]]     defaults: 60 s, 4 threads
#
# SECONDS 0 only builds. The sanitizer runtime is preloaded into an ordinary
# CPython: only the module is instrumented, so every report concerns memory
# the module touches; the interpreter lock and the handles' mutexes are seen
# through the intercepted pthread calls. Any report fails the run
# (halt_on_error); tools/tsan.supp lists the one report that is glibc's, not
# the module's. Environment: VORNIK_CPYTHON (interpreter for the new venv,
# default python3), TSAN_VENV (default .venv-tsan).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
threads=${2:-4}
venv=${TSAN_VENV:-.venv-tsan}
interp=${VORNIK_CPYTHON:-python3}

. tools/instrumented_module.sh
tool_venv "$venv" "$interp"
echo "== building the module with ThreadSanitizer (build/tsan)"
install_instrumented "$venv" build/tsan VORNIK_TSAN

libtsan=$(gcc -print-file-name=libtsan.so)
export LD_PRELOAD="$libtsan"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:suppressions=$PWD/tools/tsan.supp"

assert_instrumented "$venv" __tsan_ ThreadSanitizer

if [ "$seconds" -gt 0 ]; then
  python=$(cd "$venv" && pwd)/bin/python
  (cd fuzz/python && "$python" thread_stress.py --seconds "$seconds" --threads "$threads")
fi
