#!/usr/bin/env bash
# The credential store against a real Secret Service: a private D-Bus session with its own
# gnome-keyring, unlocked with a throwaway password, in a temporary home. Last line:
# "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=build/tests/shell_tests
if [ ! -x "$suite" ]; then
  echo "missing $suite"
  echo "0 passed, 1 failed"
  exit 0
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
report="$home/report.xml"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
  CORVANE_SECRET_SERVICE_TEST=1 SUITE="$suite" REPORT="$report" \
  timeout 120 dbus-run-session -- bash -c '
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    printf "corvane-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$SUITE" --gtest_filter="CredentialFacility.*SecretService*" --gtest_output="xml:$REPORT"
  ' 2>&1 | grep -v "fd limit"
rc=${PIPESTATUS[0]}

if [ -f "$report" ]; then
  total=$(grep -o 'tests="[0-9]*"' "$report" | head -1 | grep -o '[0-9]*')
  bad=$(grep -o 'failures="[0-9]*"' "$report" | head -1 | grep -o '[0-9]*')
  skipped=$(grep -o 'skipped="[0-9]*"' "$report" | head -1 | grep -o '[0-9]*')
  bad=$((bad + ${skipped:-0}))
  [ "$rc" -eq 0 ] || [ "$bad" -gt 0 ] || bad=1
  echo "$((total - bad)) passed, $bad failed"
else
  echo "0 passed, 1 failed"
fi
