#!/usr/bin/env bash
# The three native suites built once more with the address and undefined-behaviour sanitizers
# (leaks included), in build-asan beside build/, then run side by side. Only the suites and what
# they link are built: the warnings of every target are checked by the ordinary build, with
# warnings as errors.
# Last line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-layers/lib/checks.sh
source scripts/lib/build_folder.sh

# Sanitized objects take more memory to compile than the product's: at most eight jobs.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
suites=(core_tests mcp_tests shell_tests)

sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
sanitized_build() {
  # Warnings are no errors here: the ordinary build checks them, and instrumented code draws
  # false alarms of its own.
  configure_build_folder build-asan -DCMAKE_BUILD_TYPE=Release -DCORVANE_WARNINGS_AS_ERRORS=OFF \
    -DCMAKE_C_FLAGS="$sanitize_flags" -DCMAKE_CXX_FLAGS="$sanitize_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null || return 1
  cmake --build build-asan -j "$jobs" --target "${suites[@]}" >/dev/null || {
    cmake --build build-asan -j 1 --target "${suites[@]}" 2>&1 | grep -E -A5 'error' | head -50
    return 1
  }
}

run_sanitized() {
  local suite=$1 unwind=1
  # libcurl is built without frame pointers: only the slow unwinder walks through it to the
  # frame a suppression names. It costs the HTTP suite twice its time, so only that one.
  [ "$suite" != shell_tests ] || unwind=0
  ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=$unwind UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/leaks.supp:print_suppressions=0 \
    "build-asan/tests/$suite" --gtest_brief=1
}

check "sanitized build" sanitized_build
if [ "$failed" -eq 0 ]; then
  # Each suite keeps about one core busy and CTest already runs their tests side by side, so the
  # three run at once, each told whole as it ends.
  for suite in "${suites[@]}"; do
    start_check "sanitized $suite" run_sanitized "$suite"
  done
  end_checks
fi
report
