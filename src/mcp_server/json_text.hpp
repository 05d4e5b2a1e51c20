// JSON as the MCP server reads and writes it: strict single-value parsing with a positioned
// fault description, nesting limits, and the two-space result text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "support/json.hpp"

namespace corvane::mcp {

// Exactly one JSON value with optional white space around it; on failure the reader's message
// followed by " at line {} column {}".
std::variant<SortedJson, std::string> parse_json_value(std::string_view text);

// True when arrays and objects nest deeper than `limit` levels (strings are skipped).
bool nesting_deeper_than(std::string_view text, std::size_t limit);

// One JSON value of at most 128 nesting levels, or nothing.
std::optional<SortedJson> parse_json_limited(std::string_view text);

// Keeps the (already sorted) key order of a parsed value in a record-ordered value.
Json to_ordered(const SortedJson& value);

// Two-space indentation, no trailing line feed; invalid UTF-8 is replaced, never thrown on.
std::string result_text(const Json& value);
std::string compact_text(const Json& value);

}  // namespace corvane::mcp
