#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs every test layer, the cheap checks first, each
# layer's findings shown as it ends; ends with one line, "N passed, N failed, N skipped", over
# all layers.
#
# A layer's number says what it needs, made ready just before the first layer that needs it:
# below 10 the system packages only (the native formatting, in seconds), from 10 the npm packages
# (the interface's static checks), from 20 the native build (the suites, then the sanitized
# suites and clang-tidy, the costliest, last). The build is itself a check: it treats
# warnings as errors, for every target.
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
skipped=0
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

finish() {
  echo "$passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
  exit
}

# A step of setup.sh the rest cannot do without: its failure ends the run as one failure.
setup_step() {
  echo "== setup: $1"
  ./scripts/setup.sh "$1" || {
    echo "FAILED: setup step $1"
    failed=$((failed + 1))
    finish
  }
}

setup_step packages
ready=0
for layer in scripts/test-layers/*.sh; do
  [ -f "$layer" ] || continue
  name=${layer##*/}
  number=$((10#${name%%-*}))
  if [ "$number" -ge 10 ] && [ "$ready" -lt 10 ]; then
    setup_step modules
    ready=10
  fi
  if [ "$number" -ge 20 ] && [ "$ready" -lt 20 ]; then
    echo "== native build, warnings as errors"
    if CORVANE_WARNINGS_AS_ERRORS=ON ./scripts/setup.sh build; then
      passed=$((passed + 1))
    else
      # Nothing past this point runs without the build.
      echo "FAILED: native build, warnings as errors"
      failed=$((failed + 1))
      finish
    fi
    ready=20
  fi

  # Each layer is a script that prints "N passed, N failed" as its last line, and ", N skipped"
  # after it when it counts skipped tests.
  echo "== $name"
  # Shown as it runs, and kept to read the layer's counts from its last line.
  bash "$layer" 2>&1 | tee "$results/layer.out"
  out=$(tail -n 1 "$results/layer.out")
  if [[ "$out" =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed(,\ ([0-9]+)\ skipped)?$ ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
    skipped=$((skipped + ${BASH_REMATCH[4]:-0}))
  else
    echo "layer $name did not report its counts"
    failed=$((failed + 1))
  fi
done

finish
