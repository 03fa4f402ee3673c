#!/usr/bin/env bash
# Builds and installs the module into the given virtual environment
# (incremental: the CMake build tree is kept per interpreter under build/).
set -euo pipefail
cd "$(dirname "$0")/.."
venv=${1:?usage: build.sh VENV}
"$venv/bin/python" -m pip install -q --no-build-isolation . 
