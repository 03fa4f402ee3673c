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
# ASAN_VENV (default .venv-asan), ASAN_RSS_MB (default 8000: the sanitizer's
# shadow memory rules out ulimit -v, so the allocator itself caps resident
# memory; past the cap an allocation fails as an ordinary MemoryError, and
# 1000 MB beyond it the worker is stopped).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
seed=${2:-1}
venv=${ASAN_VENV:-.venv-asan}
interp=${VORNIK_CPYTHON:-python3}

. tools/instrumented_module.sh
tool_venv "$venv" "$interp"
# numpy's buffers and dtypes are a large part of what the fuzzer feeds in
"$venv/bin/python" -c "import numpy" 2>/dev/null || "$venv/bin/python" -m pip install -q numpy
echo "== building the sanitized module (build/asan)"
install_instrumented "$venv" build/asan VORNIK_SANITIZE

libasan=$(gcc -print-file-name=libasan.so)
export LD_PRELOAD="$libasan"
# allocator_may_return_null: an impossible allocation is a C++ bad_alloc, as
# in the normal build, not a sanitizer abort.
rss=${ASAN_RSS_MB:-8000}
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:abort_on_error=1:print_summary=1:soft_rss_limit_mb=$rss:hard_rss_limit_mb=$((rss + 1000))"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

assert_instrumented "$venv" __asan_report AddressSanitizer

if [ "$seconds" -gt 0 ]; then
  VENV="$venv" bash tools/fuzz_api_long.sh "$seed" "$seconds"
fi
