#!/usr/bin/env bash
# Start-up of the desktop program: time from launch to the page's first call over the bridge,
# and the resident memory of the program and its web processes once it has started. Prints
# the figures of each run and their median; measures nothing that a test asserts.
# Usage: bench/startup.sh [RUNS]   (needs a build with test hooks: the default)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
binary=$(pwd)/build/corvane
[ -x "$binary" ] || { echo "build/corvane is missing: run ./scripts/setup.sh"; exit 1; }

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_file")"

# Every process below one, at any depth.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# Resident kilobytes of a process and all its descendants.
tree_rss() {
  local total=0 pid kb
  for pid in "$1" $(descendants "$1"); do
    kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

one_run() {
  local root
  root=$(mktemp -d)
  mkdir -m 700 "$root/run"
  local start end pid line
  start=$(date +%s%N)
  coproc APP {
    HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" \
      XDG_RUNTIME_DIR="$root/run" NO_AT_BRIDGE=1 CORVANE_TRACE_FIRST_CALL=1 CORVANE_TEST_UPDATE_URL= \
      exec "$binary" 2>&1
  }
  pid=$APP_PID
  while IFS= read -r -t 30 line <&"${APP[0]}"; do
    if [[ "$line" == "corvane: first page call"* ]]; then
      end=$(date +%s%N)
      break
    fi
  done
  if [ -z "${end:-}" ]; then
    echo "run: the page made no call within 30 s"
    kill "$pid" 2>/dev/null
    rm -rf "$root"
    return 1
  fi
  sleep 1
  local own all
  own=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  all=$(tree_rss "$pid")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$root"
  echo "$(((end - start) / 1000000)) $own $all"
}

dbus_session() {
  times=()
  for i in $(seq 1 "$runs"); do
    result=$(one_run) || continue
    read -r ms own all <<<"$result"
    printf 'run %d: first page call after %d ms; resident %d KiB (program), %d KiB (with web processes)\n' \
      "$i" "$ms" "$own" "$all"
    times+=("$ms $own $all")
  done
  [ ${#times[@]} -gt 0 ] || exit 1
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$0} END {split(a[int((NR+1)/2)], m, " ");
    printf "median of %d runs: first page call after %d ms; resident %d KiB (program), %d KiB (with web processes)\n", NR, m[1], m[2], m[3]}'
}

export -f one_run descendants tree_rss dbus_session
export binary runs
dbus-run-session -- bash -c dbus_session 2>&1 | grep -v -e '^dbus-daemon' -e 'SpiRegistry'
