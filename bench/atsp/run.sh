#!/usr/bin/env bash
# Asymmetric tours side by side: vornik's iterated local search and LKH-3 (elkai),
# with OR-Tools (guided local search) where asked for (--ortools). Makes its own
# virtual environment (bench/atsp/.venv), installs the other libraries from PyPI and
# vornik from this checkout, then runs atsp.py; arguments go to atsp.py (--runs N,
# --only NAME..., --ortools).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
venv=$here/.venv
OTHERS=(elkai==2.0.1)
BUILD_TOOLS=(scikit-build-core cmake ninja)

if [ ! -x "$venv/bin/python" ]; then
  echo "== creating $venv"
  "${VORNIK_CPYTHON:-python3}" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
fi
echo "== installing the compared libraries and the build tools"
"$venv/bin/python" -m pip install -q "${BUILD_TOOLS[@]}" "${OTHERS[@]}"
if [[ " $* " == *" --ortools "* ]]; then
  "$venv/bin/python" -m pip install -q ortools==9.15.6755
fi
echo "== building vornik from $repo"
"$venv/bin/python" -m pip install -q --no-build-isolation -C build-dir="$here/.build" "$repo"
exec "$venv/bin/python" "$here/atsp.py" "$@"
