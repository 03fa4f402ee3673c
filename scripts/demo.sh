#!/usr/bin/env bash
# The demo: sets up what is missing, builds and installs the module under
# CPython, then runs every search on the bundled instances.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh .venv-cpython
exec .venv-cpython/bin/python examples/demo.py "$@"
