#!/usr/bin/env bash
# Prints the fold scan's time beside the anchor of reading the same lines, and its longest task.
set -euo pipefail
cd "$(dirname "$0")/../ui"
npx vitest bench --run --config ../bench/vitest.bench.config.mts fold_scan
