#!/usr/bin/env bash
# Native units and integration through corvane-invoke (CTest over build/). Last line:
# "N passed, N failed, N skipped".
set -uo pipefail
cd "$(dirname "$0")/../.."
report=$(mktemp)
trap 'rm -f "$report"' EXIT
ctest --test-dir build -j"$(nproc)" --output-on-failure --output-junit "$report"
rc=$?
# The first element's attributes, the suite's own counts.
count() { grep -o "$1=\"[0-9]*\"" "$report" | head -1 | grep -o '[0-9]*' || echo 0; }
if [ ! -s "$report" ]; then
  echo "0 passed, 1 failed, 0 skipped"
  exit 0
fi
total=$(count tests)
bad=$(count failures)
not_run=$(($(count skipped) + $(count disabled)))
pass=$((total - bad - not_run))
# A run that failed without a failed test (a crash of ctest itself) still counts as one.
[ $rc -eq 0 ] || [ "$bad" -gt 0 ] || bad=1
echo "$pass passed, $bad failed, $not_run skipped"
