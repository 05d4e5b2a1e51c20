#!/usr/bin/env bash
# Whole-program flows: the real executable under WebKitWebDriver, on its own X server and
# D-Bus session. Last line: "N passed, N failed, N skipped".
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

# The build that answers the test hooks (a folder for the picker, stub services, WebDriver).
program=build/test-hooks/corvane
if [ ! -x "$program" ] || [ ! -d tests/e2e/node_modules ]; then
  echo "the executable with test hooks or the e2e packages are missing"
  echo "0 passed, 1 failed"
  exit 1
fi

display_file=$(mktemp)
report=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; rm -f "$display_file" "$report"' EXIT
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "Xvfb did not start"
  echo "0 passed, 1 failed"
  exit 1
fi

cd tests/e2e
DISPLAY=":$(head -n1 "$display_file")" CORVANE_BIN="$root/$program" \
  dbus-run-session -- node --test --test-concurrency=1 --test-reporter=tap specs/ 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry daemon' | tee "$report"
rc=${PIPESTATUS[0]}

tally() { grep -E "^# $1 [0-9]+" "$report" | tail -1 | grep -oE '[0-9]+' || echo 0; }
pass=$(tally pass)
fail=$(tally fail)
skip=$(($(tally skipped) + $(tally todo)))
if [ "$rc" -ne 0 ] && [ "$fail" -eq 0 ]; then fail=1; fi
echo "$pass passed, $fail failed, $skip skipped"
