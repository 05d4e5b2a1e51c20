#!/usr/bin/env bash
# Sets everything up (see setup.sh), then runs every test layer and ends with one line:
# "N passed, N failed, N skipped" over all layers.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh || { echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
skipped=0
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# Native units and integration through corvane-invoke.
ctest --test-dir build -j"$(nproc)" --output-on-failure --output-junit "$results/ctest.xml"
ctest_rc=$?
# The first element's attributes, the suite's own counts.
count() { grep -o "$1=\"[0-9]*\"" "$results/ctest.xml" | head -1 | grep -o '[0-9]*' || echo 0; }
if [ -f "$results/ctest.xml" ]; then
  total=$(count tests)
  bad=$(count failures)
  not_run=$(($(count skipped) + $(count disabled)))
  passed=$((passed + total - bad - not_run))
  failed=$((failed + bad))
  skipped=$((skipped + not_run))
fi
[ $ctest_rc -eq 0 ] || [ "$failed" -gt 0 ] || failed=$((failed + 1))

# Each further layer is a script that prints "N passed, N failed" as its last line, and
# ", N skipped" after it when it counts skipped tests.
for layer in scripts/test-layers/*.sh; do
  [ -f "$layer" ] || continue
  echo "== ${layer##*/}"
  # Shown as it runs, and kept to read the layer's counts from its last line.
  bash "$layer" 2>&1 | tee "$results/layer.out"
  out=$(tail -n 1 "$results/layer.out")
  if [[ "$out" =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed(,\ ([0-9]+)\ skipped)?$ ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
    skipped=$((skipped + ${BASH_REMATCH[4]:-0}))
  else
    echo "layer ${layer##*/} did not report its counts"
    failed=$((failed + 1))
  fi
done

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
