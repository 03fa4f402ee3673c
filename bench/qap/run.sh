#!/usr/bin/env bash
# Quadratic assignment benchmark: vornik's robust tabu search, the same search
# written in numba, and scipy's quadratic_assignment on QAPLIB instances.
# Makes its own virtual environment (bench/qap/.venv) with numba, scipy and
# numpy from PyPI and vornik built from this checkout, then runs
# qap_bench.py; arguments go to it (--quick for a short check, --seeds N,
# --instances ..., --budgets ...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
venv=$here/.venv
OTHERS=(numba scipy numpy)
BUILD_TOOLS=(scikit-build-core cmake ninja)

if [ ! -x "$venv/bin/python" ]; then
  echo "== creating $venv"
  "${VORNIK_CPYTHON:-python3}" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
fi
echo "== installing numba, scipy and the build tools"
"$venv/bin/python" -m pip install -q "${BUILD_TOOLS[@]}" "${OTHERS[@]}"
echo "== building vornik from $repo"
"$venv/bin/python" -m pip install -q --no-build-isolation -C build-dir="$here/.build" "$repo"

export VORNIK_QAP_RUNNER="bash bench/qap/run.sh${*:+ $*}"
"$venv/bin/python" "$here/qap_bench.py" "$@"
