#!/usr/bin/env bash
# No file's text or name cites documents kept outside the repository (scripts/check-wording.sh),
# and the check's own cases. It needs git only, so it runs with the first. Last line:
# "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-layers/lib/checks.sh

check "wording of the tree" scripts/check-wording.sh
cases() {
  local output
  output=$(bash scripts/tests/check_wording_test.sh 2>&1)
  local rc=$?
  # Its failures, and its count when it failed.
  [ "$rc" -eq 0 ] || printf '%s\n' "$output"
  return $rc
}
check "wording check cases" cases
report
