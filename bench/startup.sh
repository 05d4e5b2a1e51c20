#!/usr/bin/env bash
# Start-up of the desktop program beside a bare window (one GTK 3 window, one WebKitGTK 4.1
# view, a one-line page that posts one message), in the same run: the time from launch to the
# page's first call over the bridge, and the memory of the whole process tree once it has
# settled, as the sum of its proportional set sizes (a shared page is divided among the
# processes that share it, so the web processes' libraries are not counted once per process).
# Prints every run, the medians and the ratios; measures nothing that a test asserts.
# Usage: bench/startup.sh [RUNS] [FORMER]
# It runs the build with test hooks (build/test-hooks/corvane), which marks the page's first call.
# FORMER: a copy of an earlier such build, run turn about with the other two, so that what a
# change gives is measured in the same minutes.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
runs=${1:-5}
binary=$(pwd)/build/test-hooks/corvane
former=${2:-}
[ -x "$binary" ] || { echo "build/test-hooks/corvane is missing: run ./scripts/setup.sh"; exit 1; }
[ -z "$former" ] || [ -x "$former" ] || { echo "$former is not a program"; exit 1; }

work=$(mktemp -d)
display_file="$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

bare="$work/bare-window"
# shellcheck disable=SC2046
cc -O2 -o "$bare" bench/startup_bare.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) ||
  { echo "cannot build the bare window (gtk+-3.0 and webkit2gtk-4.1 development files)"; exit 1; }

for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$display_file")"
export DISPLAY

# Every process below one, at any depth.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# Proportional set size in KiB of a process and all its descendants.
tree_pss() {
  local total=0 pid kb
  for pid in "$1" $(descendants "$1"); do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

# One launch of a program that prints MARK at its page's first call: "ms KiB".
one_run() {
  local mark=$1
  shift
  local root start end="" pid line
  root=$(mktemp -d "$work/run.XXXXXX")
  mkdir -m 700 "$root/run"
  start=$(date +%s%N)
  coproc APP {
    HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" \
      XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/run" NO_AT_BRIDGE=1 \
      CORVANE_TRACE_FIRST_CALL=1 CORVANE_TEST_UPDATE_URL= exec "$@" 2>&1
  }
  pid=$APP_PID
  while IFS= read -r -t 30 line <&"${APP[0]}"; do
    if [[ "$line" == "$mark"* ]]; then
      end=$(date +%s%N)
      break
    fi
  done
  if [ -z "$end" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
  fi
  # Output the program still writes must not block it while its memory settles.
  local out
  exec {out}<&"${APP[0]}"
  cat <&"$out" >/dev/null &
  local drain=$!
  exec {out}<&-
  # The page goes on drawing after its first call: memory is taken once two samples half a
  # second apart agree within 2% (at most ten seconds after the call).
  local pss previous=0 _
  for _ in $(seq 1 20); do
    sleep 0.5
    pss=$(tree_pss "$pid")
    if [ "$previous" -gt 0 ] && [ $(((pss - previous) * 50)) -le "$previous" ] &&
      [ $(((previous - pss) * 50)) -le "$previous" ]; then
      break
    fi
    previous=$pss
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  kill "$drain" 2>/dev/null
  echo "$(((end - start) / 1000000)) $pss"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One launch, printed and kept: run number, label, the arrays that gather times and memory,
# then what one_run takes.
record() {
  local run=$1 label=$2
  local -n times=$3 memory=$4
  shift 4
  local result ms kb
  if result=$(one_run "$@"); then
    read -r ms kb <<<"$result"
    times+=("$ms")
    memory+=("$kb")
    printf 'run %d: %-12s first page call after %5d ms; PSS %7d KiB\n' "$run" "$label" "$ms" "$kb"
  else
    echo "run $run: the page of the $label made no call within 30 s"
  fi
}

# The median time and memory of one label's runs, then the ratios to the bare window's.
summary() {
  local label=$1 bm=$2 bk=$3
  local -n times=$4 memory=$5
  local am ak
  am=$(printf '%s\n' "${times[@]}" | median)
  ak=$(printf '%s\n' "${memory[@]}" | median)
  printf 'median of %d runs: %s %d ms, %d KiB\n' "${#times[@]}" "$label" "$am" "$ak"
  awk -v label="$label" -v bm="$bm" -v bk="$bk" -v am="$am" -v ak="$ak" 'BEGIN {
    printf "%s / bare window: time to first page call %.2fx (goal <= 1.1x), memory %.2fx (goal <= 1.1x)\n",
      label, am / bm, ak / bk }'
}

session() {
  local bare_ms=() bare_kb=() app_ms=() app_kb=() former_ms=() former_kb=() i
  for i in $(seq 1 "$runs"); do
    # Turn about, so a machine that speeds up or slows down weighs on all alike.
    record "$i" "bare window" bare_ms bare_kb "bare: first page call" "$bare"
    record "$i" "corvane" app_ms app_kb "corvane: first page call" "$binary"
    [ -z "$former" ] || record "$i" "former" former_ms former_kb "corvane: first page call" "$former"
  done
  [ ${#bare_ms[@]} -gt 0 ] && [ ${#app_ms[@]} -gt 0 ] || exit 1
  local bm bk
  bm=$(printf '%s\n' "${bare_ms[@]}" | median)
  bk=$(printf '%s\n' "${bare_kb[@]}" | median)
  printf 'median of %d runs: bare window %d ms, %d KiB\n' "${#bare_ms[@]}" "$bm" "$bk"
  summary corvane "$bm" "$bk" app_ms app_kb
  [ ${#former_ms[@]} -eq 0 ] || summary former "$bm" "$bk" former_ms former_kb
}

export -f one_run descendants tree_pss median record summary session
export binary former bare runs work
dbus-run-session -- bash -c session 2>&1 | grep -v -e '^dbus-daemon' -e 'SpiRegistry'
