#!/usr/bin/env bash
# The native code's formatting (.clang-format) over src, tests and bench. It needs nothing but
# the packages, so it runs first. Last line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-layers/lib/checks.sh

clang_format() {
  find src tests bench -name node_modules -prune -o -type f \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print | sort |
    xargs clang-format --dry-run --Werror
}

check "clang-format" clang_format
report
