#!/usr/bin/env bash
# Runs every test: the C++ tests (built with warnings as errors) and the fuzz
# corpora replayed, then the Python tests under CPython and PyPy.
# Sets up whatever is missing first. Exits non-zero if anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

status=0
step() {  # name command...
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    echo "!! FAILED: $name"
    status=1
  fi
}

CMAKE=.venv-cpython/bin/cmake
cpp_tests() {
  $CMAKE -S . -B build/cpp -G Ninja -DCMAKE_MAKE_PROGRAM="$PWD/.venv-cpython/bin/ninja" \
    -DVORNIK_TESTS=ON -DVORNIK_BENCH=ON -DVORNIK_WERROR=ON >/dev/null &&
    $CMAKE --build build/cpp -j2 &&
    build/cpp/vornik_cpp_tests --gtest_brief=1
}
# The fuzz targets' checks over the inputs they have found so far (built with
# the C++ tests above).
fuzz_replay() {
  build/cpp/fuzz_readers_replay fuzz/corpus &&
    build/cpp/fuzz_tsplib_qaplib_replay fuzz/corpus_tsplib_qaplib
}
python_tests() {  # venv
  bash scripts/build.sh "$1" && (cd tests/python && "../../$1/bin/python" -m pytest -q -p no:cacheprovider .)
}

step "C++ tests" cpp_tests
step "fuzz corpus replay" fuzz_replay
step "Python tests under CPython" python_tests .venv-cpython
step "Python tests under PyPy" python_tests .venv-pypy
if [ -d examples ]; then
  step "examples under CPython" bash scripts/run_examples.sh .venv-cpython
  step "examples under PyPy" bash scripts/run_examples.sh .venv-pypy
fi

if [ $status -eq 0 ]; then echo "== all tests passed"; else echo "== some tests FAILED"; fi
exit $status
