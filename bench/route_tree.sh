#!/usr/bin/env bash
# Prints the route tree figures for a 5,000-route project: first drawing and time per filter
# update (mean, in ms, in the "mean" column).
set -euo pipefail
cd "$(dirname "$0")/../ui"
npx vitest bench --run --config ../bench/vitest.bench.config.mts route_tree
