#!/usr/bin/env bash
# Interface units (Vitest + jsdom), after the native build: one of them syncs the fixture
# project through build/tests/corvane-invoke. Last line: "N passed, N failed, N skipped".
set -uo pipefail
cd "$(dirname "$0")/../../ui"
report=$(mktemp)
trap 'rm -f "$report"' EXIT
npx vitest run --passWithNoTests --reporter=default --reporter=json --outputFile="$report"
rc=$?
node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const failed = r.numFailedTests + (process.argv[2] !== "0" && r.numFailedTests === 0 ? 1 : 0);
  const skipped = r.numPendingTests + r.numTodoTests;
  console.log(`${r.numPassedTests} passed, ${failed} failed, ${skipped} skipped`);
' "$report" "$rc" 2>/dev/null || echo "0 passed, 1 failed"
