// The small command bodies that belong to no other module: working folder, operating-system
// facts and the MCP server status.
#pragma once

#include <string>

#include "mcp_server/server.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::app {

Result<std::string> get_cwd();
std::string get_os_info();
Json get_mcp_status(const mcp::McpServer& server);

}  // namespace corvane::app
