#!/usr/bin/env bash
# Usage: find_test_hooks.sh USER_PROGRAM TEST_PROGRAM
# The program a user builds must not answer any test hook, so none of their names may stand in
# it; the test build must hold each of them, which shows that the names are looked for the way
# the compiler stores them. Any other name with a test prefix in the user's program fails too.
set -uo pipefail
user_program=$1
test_program=$2
hooks=(CORVANE_TEST_PICK_FOLDER CORVANE_TEST_UPDATE_URL CORVANE_TEST_UPDATE_PUBKEY
  CORVANE_TEST_SERVICE_URL CORVANE_TRACE_FIRST_CALL --automation)

failed=0
user_texts=$(strings -a "$user_program") || { echo "strings could not read $user_program"; exit 1; }
found=$(grep -E -e 'CORVANE_TEST_|CORVANE_TRACE_' -e '--automation' <<<"$user_texts" | sort -u)
if [ -n "$found" ]; then
  echo "the user's program $user_program holds test hooks:"
  echo "$found"
  failed=1
fi
test_texts=$(strings -a "$test_program") || { echo "strings could not read $test_program"; exit 1; }
for hook in "${hooks[@]}"; do
  if ! grep -q -F -e "$hook" <<<"$test_texts"; then
    echo "the test program $test_program lacks the hook $hook"
    failed=1
  fi
done
exit "$failed"
