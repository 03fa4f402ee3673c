#!/usr/bin/env bash
# Tour quality side by side: vornik's iterated local search, fast-tsp and OR-Tools
# (guided local search) from the same start tour, at 1 s and 10 s. Makes its own
# virtual environment (bench/quality/.venv), installs the other libraries from PyPI
# and vornik from this checkout, then runs quality.py; arguments go to quality.py
# (--quick for a short smoke run, --runs N for the median of N runs per cell).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
venv=$here/.venv
OTHERS=(fast-tsp==0.2.2 ortools==9.15.6755 elkai==2.0.1 numpy)
BUILD_TOOLS=(scikit-build-core cmake ninja)

if [ ! -x "$venv/bin/python" ]; then
  echo "== creating $venv"
  "${VORNIK_CPYTHON:-python3}" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
fi
echo "== installing the compared libraries and the build tools"
"$venv/bin/python" -m pip install -q "${BUILD_TOOLS[@]}" "${OTHERS[@]}"
echo "== building vornik from $repo"
"$venv/bin/python" -m pip install -q --no-build-isolation -C build-dir="$here/.build" "$repo"
exec "$venv/bin/python" "$here/quality.py" "$@"
