// The MCP server's log lines: standard error first, then appended to the shared log file.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvane::mcp {

// "[time] [LEVEL] [mcp] message". Never fails: a missing folder or an unwritable file leaves
// the line on standard error only, and the folder is never created.
void write_mcp_log_line(const std::filesystem::path& log_path, std::string_view level,
                        std::string_view message);

}  // namespace corvane::mcp
