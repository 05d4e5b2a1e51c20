// Text forms of the MCP server: full Unicode case mappings, the quoted debug form that the
// call lines use, and ASCII-only case-insensitive comparison.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/ascii.hpp"

namespace corvane::mcp {

// Full lower- and upper-case mappings without language rules (final sigma honoured). Invalid
// UTF-8 is mapped as U+FFFD.
std::string to_lower_full(std::string_view text);
std::string to_upper_full(std::string_view text);

// The text in double quotes; quote and backslash escaped; \t \n \r \0; every other control,
// format, private-use, unassigned or separator character (the blank excepted) and every
// grapheme extender as \u{hex}.
std::string debug_text(std::string_view text);
// None, or Some(...) around the debug form.
std::string debug_optional(const std::optional<std::string>& text);

// The text unquoted, with only line breaks and other control characters escaped as in the debug
// form, so an outside value cannot start a new log line.
std::string escape_control_chars(std::string_view text);

}  // namespace corvane::mcp
