#!/usr/bin/env bash
# The static checks, each one test: the native code's formatting, clang-tidy over the native
# sources, the native suites built once more with the address and undefined-behaviour sanitizers
# (leaks included) and warnings as errors, then run, and the interface's formatting. Each build
# has a folder of its own beside build/. Last line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."

# Sanitized objects take more memory to compile than the product's: at most eight jobs.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

passed=0
failed=0
check() {
  local name=$1
  shift
  echo "-- $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}

native_files() {
  find src tests bench -name node_modules -prune -o -type f \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print | sort
}

clang_format() {
  native_files | xargs clang-format --dry-run --Werror
}

# File by file and without precompiled headers: clang reads neither the unity batches nor the
# compiler's header images. The product's sources, the test tools and the benchmarks: the suites
# (tests/native) would double the time, and the sanitized build below runs their code.
clang_tidy() {
  cmake -S . -B build-tidy -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=OFF \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null || return 1
  run-clang-tidy -p build-tidy -j "$jobs" -quiet "$PWD/(src|tests/tools|bench)/.*\.(c|cpp)\$" \
    > build-tidy/clang-tidy.log 2>&1
  local rc=$?
  grep -E 'warning:|error:' build-tidy/clang-tidy.log | grep -v 'warnings generated' | sort -u
  return $rc
}

sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
sanitized_suites() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DCORVANE_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_C_FLAGS="$sanitize_flags" -DCMAKE_CXX_FLAGS="$sanitize_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null || return 1
  # Every target, so that warnings as errors hold for the window's code and the benchmarks too.
  cmake --build build-asan -j "$jobs" >/dev/null || {
    cmake --build build-asan -j 1 2>&1 | grep -E -A5 'error|warning' | head -50
    return 1
  }
  local suite unwind rc=0
  for suite in core_tests mcp_tests shell_tests; do
    # libcurl is built without frame pointers: only the slow unwinder walks through it to the
    # frame a suppression names. It costs the HTTP suite twice its time, so only that one.
    unwind=1
    [ "$suite" != shell_tests ] || unwind=0
    ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=$unwind UBSAN_OPTIONS=print_stacktrace=1 \
      LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/leaks.supp:print_suppressions=0 \
      "build-asan/tests/$suite" --gtest_brief=1 || rc=1
  done
  return $rc
}

interface_format() {
  (cd ui && npm run --silent format:check -- --log-level warn)
}

check "clang-format" clang_format
check "clang-tidy" clang_tidy
check "sanitized native suites" sanitized_suites
check "interface formatting" interface_format

echo "$passed passed, $failed failed"
