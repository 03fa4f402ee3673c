#!/usr/bin/env bash
# Runs every example (the demo too) with the given virtual environment's
# python, each from a fresh temporary working directory, so an example must
# find its data relative to its own file and leaves nothing behind. Exits
# non-zero if any example fails.
set -uo pipefail
venv=${1:?usage: run_examples.sh VENV}
python="$(cd "$venv" && pwd)/bin/python" || exit 1
cd "$(dirname "$0")/.."
examples="$PWD/examples"

status=0
for example in "$examples"/*.py; do
  name=$(basename "$example")
  work=$(mktemp -d)
  echo "== $name"
  # TMPDIR points into the working directory so that temporary output (the
  # plot of compare_searches.py) is removed with it.
  if ! (cd "$work" && TMPDIR="$work" "$python" "$example"); then
    echo "!! FAILED: $name"
    status=1
  fi
  rm -rf "$work"
done
exit $status
