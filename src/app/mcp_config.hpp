// mcp_config.json: the interface's MCP port preference, stored and answered without looking
// inside it.
#pragma once

#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::app {

// {"port": 39821}
Json default_mcp_config();

// The stored value, or the default when the file cannot be read; a syntax error is reported.
Result<Json> read_mcp_config();
// Pretty-printed with sorted keys, replacing the file whole.
Status write_mcp_config(const Json& config);

}  // namespace corvane::app
