#!/usr/bin/env bash
# Long randomised run over the Python API (fuzz/python/fuzz_api.py).
#
#   tools/fuzz_api_long.sh [SEED [SECONDS]]      defaults: seed 1, 3600 s
#
# Runs the harness in one worker process at a time. When a worker dies (a
# crash, a sanitizer report or the per-case watchdog firing on a hang), the
# case it was in is recorded, replayed once with a call trace, and the run
# goes on from the next case. At the end the totals are printed and written
# to $OUT/report.json; the exit status is 1 if anything was found.
# Environment: VENV (default .venv-cpython), OUT (default
# build/fuzz-api/<venv>-<mode>-seed<SEED>), CASE_TIMEOUT (default 120 s),
# MODE (walk, signals, memory or threads; default walk: see fuzz_api.py
# --help) and FLAGS (more harness options: every option is on by default;
# e.g. "--no-fifo" switches off one whose fault has come back, to keep a long
# run going while it is fixed).
set -uo pipefail
cd "$(dirname "$0")/.."

seed=${1:-1}
seconds=${2:-3600}
venv=${VENV:-.venv-cpython}
mode=${MODE:-walk}
flags=${FLAGS:-}
if [ "$mode" = walk ]; then
  out=${OUT:-build/fuzz-api/$(basename "$venv")-seed$seed}
else
  out=${OUT:-build/fuzz-api/$(basename "$venv")-$mode-seed$seed}
fi
case_timeout=${CASE_TIMEOUT:-120}
py="$venv/bin/python"
harness=fuzz/python/fuzz_api.py

mkdir -p "$out"
rm -f "$out"/summary-*.json* "$out"/worker-*.log "$out"/crash-*.trace "$out/crashes.txt" "$out/report.json"
: >"$out/crashes.txt"

end=$(($(date +%s) + seconds))
start_case=0
worker=0
echo "== fuzzing the API ($mode $flags) for ${seconds}s with seed $seed ($py), output in $out"
while :; do
  left=$((end - $(date +%s)))
  ((left > 0)) || break
  worker=$((worker + 1))
  summary="$out/summary-$worker.json"
  "$py" "$harness" --seed "$seed" --start-case "$start_case" --seconds "$left" \
    --progress "$out/progress" --summary "$summary" --case-timeout "$case_timeout" \
    --max-findings 50 --mode "$mode" $flags >/dev/null 2>"$out/worker-$worker.log"
  status=$?
  if [ -f "$summary" ]; then
    break # time is up, or enough findings to stop
  fi
  case_no=$(tr -d ' \n' <"$out/progress")
  echo "!! worker $worker died (status $status) in case $case_no" | tee -a "$out/crashes.txt"
  tail -n 40 "$out/worker-$worker.log" | sed 's/^/   /' >>"$out/crashes.txt"
  # One replay with every call written down, to name the call that failed.
  timeout $((case_timeout + 30)) "$py" "$harness" --seed "$seed" --case "$case_no" \
    --case-timeout "$case_timeout" --trace "$out/crash-$case_no.trace" $flags >/dev/null 2>&1
  echo "   replay exit status $?; trace in $out/crash-$case_no.trace" | tee -a "$out/crashes.txt"
  if [ -z "$case_no" ]; then
    break # the threads mode has no cases to go on from
  fi
  start_case=$((case_no + 1))
done

python3 - "$out" "$seed" <<'EOF'
import glob, json, os, sys

out, seed = sys.argv[1], int(sys.argv[2])
total = {"seed": seed, "mode": os.environ.get("MODE", "walk"), "workers": 0, "cases": 0, "calls": 0, "seconds": 0.0, "outcomes": {}, "findings": []}
# a worker that died counts with its last partial summary (written every 500 cases)
paths = sorted(glob.glob(os.path.join(out, "summary-*.json")))
paths += [p for p in sorted(glob.glob(os.path.join(out, "summary-*.json.partial")))
          if p[: -len(".partial")] not in paths]
for path in paths:
    with open(path) as f:
        s = json.load(f)
    total["workers"] += 1
    for key in ("cases", "calls", "seconds"):
        total[key] += s[key]
    for k, v in s["outcomes"].items():
        total["outcomes"][k] = total["outcomes"].get(k, 0) + v
    total["findings"] += s["findings"]
with open(os.path.join(out, "crashes.txt")) as f:
    crashes = [line for line in f if line.startswith("!!")]
total["crashes"] = [c.strip() for c in crashes]
total["interpreter_dead_workers"] = len(crashes)
with open(os.path.join(out, "report.json"), "w") as f:
    json.dump(total, f, indent=1)
print(f"== {total['cases']} cases, {total['calls']} calls; outcomes {total['outcomes']}")
print(f"== {len(total['findings'])} findings, {len(crashes)} dead workers (see {out})")
for finding in total["findings"]:
    print("   finding:", finding)
for crash in crashes:
    print("  ", crash.strip())
sys.exit(1 if total["findings"] or crashes else 0)
EOF
