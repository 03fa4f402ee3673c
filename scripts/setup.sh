#!/usr/bin/env bash
# Installs what the build and the tests need, once: Debian packages (PyPy,
# GoogleTest) and one virtual environment per interpreter with the build tools
# and pytest, and numpy for the tests. Safe to run again; it only adds what
# is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(pypy3 pypy3-dev pypy3-venv libgtest-dev g++)
missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "== installing Debian packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

PIP_TOOLS=(scikit-build-core cmake ninja pytest)
make_venv() {  # name interpreter extra-packages...
  local dir=$1 interp=$2
  shift 2
  if [ ! -x "$dir/bin/python" ]; then
    echo "== creating $dir with $interp"
    "$interp" -m venv "$dir"
  fi
  if [ ! -f "$dir/.tools-installed" ] || [ "$(cat "$dir/.tools-installed")" != "${PIP_TOOLS[*]} $*" ]; then
    echo "== installing build tools into $dir"
    "$dir/bin/python" -m pip install -q --upgrade pip
    "$dir/bin/python" -m pip install -q "${PIP_TOOLS[@]}" "$@"
    echo "${PIP_TOOLS[*]} $*" > "$dir/.tools-installed"
  fi
}

# numpy is for the tests and benchmarks only (the module does not need it);
# its last release for PyPy 3.9 is a 2.0 wheel, which pip picks by itself.
CPYTHON=${VORNIK_CPYTHON:-python3}
# dask and distributed run the experiment-grid example and its test (CPython
# only: under PyPy their dependencies build from source, too slowly). black is
# pinned so that every developer formats Python the same way (settings in
# pyproject.toml); one interpreter is enough for it.
# numba, scipy and cffi give the custom evaluation's native callbacks to its tests
# and benchmark, simanneal its comparison; PyPy has no numba or scipy wheels, and
# cffi comes with it.
make_venv .venv-cpython "$CPYTHON" matplotlib numpy dask distributed tsplib95 tqdm numba scipy cffi simanneal black==26.10.1
make_venv .venv-pypy pypy3 numpy tsplib95 tqdm cffi simanneal
