#!/usr/bin/env bash
# Several threads making random calls on shared problems and searches
# (fuzz/python/thread_stress.py has the rules it checks), under each given
# interpreter in turn.
#
#   tools/thread_stress.sh [SECONDS [THREADS [SEED]]]   defaults: 300 s, 4 threads, seed 1
#
# Environment: VENVS (default ".venv-cpython .venv-pypy"). Exits non-zero if
# any run reports a finding, hangs (its watchdog exits it) or crashes.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
threads=${2:-4}
seed=${3:-1}
status=0
for venv in ${VENVS:-.venv-cpython .venv-pypy}; do
  echo "== $venv: $threads threads for $seconds s, seed $seed"
  if ! (cd fuzz/python && "../../$venv/bin/python" thread_stress.py --seconds "$seconds" \
    --threads "$threads" --seed "$seed"); then
    echo "!! FAILED under $venv"
    status=1
  fi
done
exit $status
