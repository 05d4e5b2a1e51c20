#!/usr/bin/env bash
# Prints the decoding of a 20 MiB binary answer and of 20 MiB of invalid bytes beside the page's
# decoder alone on the same bytes.
set -euo pipefail
cd "$(dirname "$0")/../ui"
npx vitest bench --run --config ../bench/vitest.bench.config.mts body_decoding
