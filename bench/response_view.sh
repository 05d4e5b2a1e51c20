#!/usr/bin/env bash
# Large answers in the real program: a 20 MB text body and an 8 MB one-line JSON body (drawn,
# scrolled and searched, beside a bare styled <pre> of the same text in the same page), the
# 20 MB body's trip into the page beside curl on the same local server with the memory it
# costs, a 5 MB JSON answer from the click to its first drawn lines beside the page's own
# fetch, parse and pretty-print, and a dense 5 MB JSON answer (1.28 million one-item lists):
# the longest task of the page until it is whole in the viewer with its folds. Prints each
# figure beside its goal; measures nothing that a test asserts.
# Usage: bench/response_view.sh [ROUNDS] [BEFORE]   (runs build/test-hooks/corvane, as tests/e2e
# does; CORVANE_BIN=PROGRAM runs another build; BEFORE, a copy of an earlier build, runs first in
# every round, and its figures print beside this build's)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
binary=${CORVANE_BIN:-$root/build/test-hooks/corvane}
[ -x "$binary" ] || { echo "$binary is missing: run ./scripts/setup.sh"; exit 1; }
[ -d tests/e2e/node_modules ] || { echo "the e2e packages are missing: run ./scripts/setup.sh"; exit 1; }

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "Xvfb did not start"; exit 1; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
before=${2:-}
[ -z "$before" ] || [ -x "$before" ] || { echo "$before is not a program"; exit 1; }
DISPLAY=":$(head -n1 "$display_file")" CORVANE_BIN="$binary" CORVANE_BEFORE="$before" \
  dbus-run-session -- node bench/response_view.mjs "${1:-3}" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry daemon'
