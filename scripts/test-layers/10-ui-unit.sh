#!/usr/bin/env bash
# Interface units (Vitest + jsdom), the interface's type check and its lint. Last line:
# "N passed, N failed, N skipped".
set -uo pipefail
cd "$(dirname "$0")/../../ui"
report=$(mktemp)
npx vitest run --passWithNoTests --reporter=default --reporter=json --outputFile="$report"
rc=$?
# A type error counts as one failure: the build itself does not type-check.
typecheck=0
npx vue-tsc --noEmit || typecheck=1
# So does any lint finding, a warning included.
lint=0
npx eslint . --max-warnings 0 || lint=1
node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const failed = r.numFailedTests + (process.argv[2] !== "0" && r.numFailedTests === 0 ? 1 : 0) + Number(process.argv[3]) + Number(process.argv[4]);
  const skipped = r.numPendingTests + r.numTodoTests;
  console.log(`${r.numPassedTests} passed, ${failed} failed, ${skipped} skipped`);
' "$report" "$rc" "$typecheck" "$lint" 2>/dev/null || echo "0 passed, 1 failed"
rm -f "$report"
