#!/usr/bin/env bash
# The interface's static checks, side by side: Prettier (ui/.prettierrc.json), ESLint with no
# warning allowed, and the type check (the build itself does not type-check). They need the npm
# packages only. Last line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-layers/lib/checks.sh
cd ui

start_check "interface formatting" npm run --silent format:check -- --log-level warn
start_check "interface lint" npx eslint . --max-warnings 0
start_check "interface type check" npx vue-tsc --noEmit
end_checks
report
