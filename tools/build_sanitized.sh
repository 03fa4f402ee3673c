#!/usr/bin/env bash
# Builds the extension with AddressSanitizer and UBSan into its own virtual
# environment and build tree, then runs the API fuzzer against it.
#
#   tools/build_sanitized.sh [SECONDS [SEED]]
#
# SECONDS (default 600) is the fuzzing time; 0 only builds. The sanitizer
# runtime is preloaded into CPython, which must not report its own leaks at
# exit (detect_leaks=0). Any sanitizer report aborts the worker, and the long
# run driver records it as a crash with the case that caused it.
# Environment: VORNIK_CPYTHON (interpreter for the new venv, default python3),
# ASAN_VENV (default .venv-asan).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
seed=${2:-1}
venv=${ASAN_VENV:-.venv-asan}
interp=${VORNIK_CPYTHON:-python3}

if [ ! -x "$venv/bin/python" ]; then
  echo "== creating $venv with $interp"
  "$interp" -m venv "$venv"
fi
if [ ! -f "$venv/.tools-installed" ]; then
  "$venv/bin/python" -m pip install -q --upgrade pip
  "$venv/bin/python" -m pip install -q scikit-build-core cmake ninja pytest
  touch "$venv/.tools-installed"
fi

echo "== building the sanitized module (build/asan)"
# Debug information keeps the sanitizer's stack traces readable.
CMAKE_BUILD_PARALLEL_LEVEL=2 "$venv/bin/python" -m pip install -q --no-build-isolation \
  -C build-dir=build/asan \
  -C cmake.define.VORNIK_SANITIZE=ON \
  -C cmake.build-type=RelWithDebInfo \
  .

libasan=$(gcc -print-file-name=libasan.so)
export LD_PRELOAD="$libasan"
# allocator_may_return_null: an impossible allocation is a C++ bad_alloc, as
# in the normal build, not a sanitizer abort.
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:abort_on_error=1:print_summary=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The sanitizer must really be inside the module, or the run proves nothing.
"$venv/bin/python" - <<'EOF'
import vornik
with open(vornik.__file__, "rb") as f:
    assert b"__asan_report" in f.read(), "module was built without AddressSanitizer"
print("== sanitized module:", vornik.__file__)
EOF

if [ "$seconds" -gt 0 ]; then
  VENV="$venv" bash tools/fuzz_api_long.sh "$seed" "$seconds"
fi
