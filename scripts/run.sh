#!/usr/bin/env bash
# Sets everything up (see setup.sh), then starts corvane with the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
if [ ! -x build/corvane ]; then
  echo "corvane was not built: see the messages of scripts/setup.sh above." >&2
  exit 1
fi
exec build/corvane "$@"
