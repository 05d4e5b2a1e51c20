// The rows of the command table that belong to one subsystem each, kept beside that
// subsystem's argument decoding.
#pragma once

#include "app/command_table.hpp"

namespace corvane::app {

// Project opening, scanning, facts, Docker queries and the editor launcher.
void add_analysis_commands(CommandTable& table);
// Starting the local MCP server.
void add_mcp_server_commands(CommandTable& table);

}  // namespace corvane::app
