#!/usr/bin/env bash
# Fuzzes the route analysis (controller, form request, route file) with libFuzzer for the given
# seconds (60 by default), starting from the deep and wide seeds, in a clang build folder of its
# own. A crash, a leak or a stack overflow stops it with the input that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" -DCMAKE_C_FLAGS="-fsanitize=address" \
  -DCORVANE_FUZZ=ON >/dev/null
cmake --build "$build" --target route_analysis_fuzz -j3
corpus="$build/route-analysis-corpus"
mkdir -p "$corpus"
CORVANE_FUZZ_SEEDS="$corpus" "$build/tests/route_analysis_fuzz" "$corpus" \
  -max_len=1048576 -rss_limit_mb=4096 -timeout=20 -max_total_time="$seconds" -print_final_stats=1
