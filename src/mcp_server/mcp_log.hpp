// The MCP server's log lines: standard error first, then appended to the shared log file.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane::mcp {

// "[time] [LEVEL] [mcp] message". Never fails: a missing folder or an unwritable file leaves
// the line on standard error only, and the folder is never created.
void write_mcp_log_line(const std::filesystem::path& log_path, std::string_view level,
                        std::string_view message);

// A message as a log line may show it: where a text that came from the assistant stands in it,
// that text's line breaks and other control characters are written as escapes, so it can
// neither break the line nor forge another; the message's own line breaks stay. Each outside
// text is taken at its first occurrence, where the messages place it.
std::string log_form(std::string_view message, std::initializer_list<std::string_view> outside);

}  // namespace corvane::mcp
