#!/usr/bin/env bash
# Builds the data-file reader fuzz target with clang++ (libFuzzer, ASan, UBSan)
# and runs it for the given number of seconds (default 60).
#   fuzz/run.sh [seconds] [extra libFuzzer flags...]
# BUILD_DIR (default build/fuzz) holds the binary, the grown corpus and any
# crash artifacts; fuzz/corpus/ holds the seeds and is only read.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
seconds=${1:-60}
shift || true
build=${BUILD_DIR:-$repo/build/fuzz}
mkdir -p "$build/corpus"

# -ffp-contract=off as in the library build: clang would otherwise fuse the
# distance formulas' multiply-adds and the bit-for-bit checks would differ.
clang++ -std=c++20 -g -O1 -ffp-contract=off -Wall -Wextra \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$repo/src" "$here/fuzz_readers.cpp" \
  "$repo/src/io/io.cpp" "$repo/src/io/line_reader.cpp" \
  "$repo/src/io/number_parse.cpp" \
  -o "$build/fuzz_readers"

# The target writes each input to /tmp/vornik_fuzz_readers_<pid>.txt; libFuzzer
# ends without running exit handlers, so the file is removed here.
"$build/fuzz_readers" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/" \
  -dict="$here/readers.dict" "$@" \
  "$build/corpus" "$here/corpus" &
pid=$!
trap 'rm -f "/tmp/vornik_fuzz_readers_$pid.txt"' EXIT
wait "$pid"
