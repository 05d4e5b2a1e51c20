#!/usr/bin/env bash
# Sets everything up (see setup.sh), then starts corvane with the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
if [ -x build/corvane ]; then
  exec build/corvane "$@"
fi
echo "corvane is built; the desktop window is not part of this build yet."
