#!/usr/bin/env bash
# clang-tidy (.clang-tidy, the compiler's own warnings included) over the product's sources, the
# test tools and the benchmarks, file by file on every core. The costliest check, so the last.
# Last line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-layers/lib/checks.sh
source scripts/lib/build_folder.sh

# File by file and without precompiled headers: clang reads neither the unity batches nor the
# compiler's header images. Not the suites (tests/native): they would double the time, and the
# sanitized layer runs their code.
clang_tidy() {
  configure_build_folder build-tidy -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=OFF \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCORVANE_WARNINGS_AS_ERRORS=OFF >/dev/null || return 1
  run-clang-tidy -p build-tidy -j "$(nproc)" -quiet "$PWD/(src|tests/tools|bench)/.*\.(c|cpp)\$" \
    > build-tidy/clang-tidy.log 2>&1
  local rc=$?
  grep -E 'warning:|error:' build-tidy/clang-tidy.log | grep -v 'warnings generated' | sort -u
  return $rc
}

check "clang-tidy" clang_tidy
report
