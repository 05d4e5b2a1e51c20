#include "app/command_groups.hpp"

namespace corvane::app {

void add_mcp_server_commands(CommandTable&) {}

}  // namespace corvane::app
