#!/usr/bin/env bash
# Compares vornik with python-tsp, fast-tsp, simanneal and OR-Tools on the bundled
# TSPLIB files (kroA100.tsp, pr1002.tsp), every library from the same start tours.
# Makes its own virtual environment (bench/compare/.venv), installs the other
# libraries from PyPI and vornik from this checkout, then runs compare.py;
# arguments go to compare.py (--quick for a short smoke run, --out FILE).
# When the project's PyPy environment (.venv-pypy) exists, vornik is installed there
# too and the per-call cost is measured under PyPy as well (vornik only); otherwise
# the report says that the PyPy row was skipped and why.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
venv=$here/.venv
# The versions these numbers were first taken with; change them here to compare others.
OTHERS=(python-tsp==0.5.0 fast-tsp==0.2.2 simanneal==0.5.0 ortools==9.15.6755 numpy)
BUILD_TOOLS=(scikit-build-core cmake ninja)

if [ ! -x "$venv/bin/python" ]; then
  echo "== creating $venv"
  "${VORNIK_CPYTHON:-python3}" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
fi
echo "== installing the compared libraries and the build tools"
"$venv/bin/python" -m pip install -q "${BUILD_TOOLS[@]}" "${OTHERS[@]}"
# Own build tree: the default one under build/ is shared with the project's venvs.
echo "== building vornik from $repo"
"$venv/bin/python" -m pip install -q --no-build-isolation -C build-dir="$here/.build/cpython" "$repo"

extra=()
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pypy=$repo/.venv-pypy/bin/python
if [ -x "$pypy" ]; then
  echo "== building vornik into $repo/.venv-pypy for the PyPy call cost"
  if "$pypy" -m pip install -q "${BUILD_TOOLS[@]}" &&
    "$pypy" -m pip install -q --no-build-isolation -C build-dir="$here/.build/pypy" "$repo" &&
    "$pypy" "$here/compare.py" --call-cost-only "$tmp/pypy.json" "$@"; then
    extra=(--extra-call-cost "$tmp/pypy.json")
  else
    echo "== PyPy call cost skipped: vornik did not build or run under PyPy" >&2
    extra=(--skipped-interpreter "PyPy:vornik did not build or run under $pypy")
  fi
else
  echo "== PyPy call cost skipped: no $pypy (bash scripts/setup.sh makes it)" >&2
  extra=(--skipped-interpreter "PyPy:no .venv-pypy in the checkout")
fi

export VORNIK_COMPARE_RUNNER="bash bench/compare/run.sh${*:+ $*}"
echo "== running compare.py"
"$venv/bin/python" "$here/compare.py" "${extra[@]}" "$@"
