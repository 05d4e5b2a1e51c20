#!/usr/bin/env bash
# A real MCP client (the official TypeScript SDK) against the endpoint started through
# corvane-invoke. Last line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../../tests/mcp_client"
if [ ! -d node_modules ] || [ ! -x ../../build/tests/corvane-invoke ]; then
  echo "mcp client: dependencies or corvane-invoke missing"
  echo "0 passed, 1 failed"
  exit 1
fi
timeout 120 node client.test.mjs
rc=$?
# The script prints its own counts last; a crash before that still has to count as a failure.
[ $rc -eq 0 ] || [ $rc -eq 1 ] || echo "0 passed, 1 failed"
