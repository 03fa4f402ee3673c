#!/usr/bin/env bash
# Builds a data-file fuzz target with clang++ (libFuzzer, ASan, UBSan) and runs
# it for the given number of seconds (default 60).
#   [TARGET=fuzz_readers|fuzz_tsplib_qaplib] fuzz/run.sh [seconds] [extra libFuzzer flags...]
# fuzz_readers covers the library's own text formats, fuzz_tsplib_qaplib the
# TSPLIB95 and QAPLIB readers. BUILD_DIR (default build/fuzz) holds the
# binary, the grown corpus and any crash artifacts; the seeds under fuzz/ are
# only read.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
seconds=${1:-60}
shift || true
target=${TARGET:-fuzz_readers}
build=${BUILD_DIR:-$repo/build/fuzz}

io="$repo/src/io/line_reader.cpp $repo/src/io/number_parse.cpp $repo/src/common/interruption.cpp"
case "$target" in
  fuzz_readers)
    sources="$io $repo/src/io/io.cpp"
    seeds="$here/corpus"
    dict="$here/readers.dict"
    scratch=/tmp/vornik_fuzz_readers_
    ;;
  fuzz_tsplib_qaplib)
    sources="$io $repo/src/io/token_cursor.cpp $repo/src/io/qaplib.cpp $repo/src/io/table_memory.cpp"
    sources="$sources $repo/src/io/tsplib.cpp $repo/src/io/tsplib_sections.cpp"
    sources="$sources $repo/src/io/tsplib_weight_formats.cpp $repo/src/io/tsplib_distances.cpp"
    sources="$sources $repo/src/problem/evaluation.cpp $repo/src/problem/evaluation_values.cpp"
    sources="$sources $repo/src/problem/move.cpp $repo/src/problem/rng.cpp"
    sources="$sources $repo/src/problem/dense_matrix.cpp $repo/src/common/entropy.cpp"
    seeds="$here/corpus_tsplib_qaplib"
    dict="$here/tsplib_qaplib.dict"
    scratch=/tmp/vornik_fuzz_files_
    ;;
  *)
    echo "unknown TARGET $target" >&2
    exit 2
    ;;
esac
mkdir -p "$build/corpus_$target"

# -ffp-contract=off as in the library build: clang would otherwise fuse the
# distance formulas' multiply-adds and the bit-for-bit checks would differ.
# shellcheck disable=SC2086
clang++ -std=c++20 -g -O1 -ffp-contract=off -Wall -Wextra \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$repo/src" "$here/$target.cpp" $sources \
  -o "$build/$target"

# The target writes each input to <scratch><pid>.txt; libFuzzer ends without
# running exit handlers, so the file is removed here.
"$build/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/" \
  -dict="$dict" "$@" \
  "$build/corpus_$target" "$seeds" &
pid=$!
trap 'rm -f "$scratch$pid.txt"' EXIT
wait "$pid"
