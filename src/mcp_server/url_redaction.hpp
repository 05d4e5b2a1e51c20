// Masking of secrets in URLs before they reach the log file, which travels with issue reports.
// The interface's redaction module keeps the same rule, so that a URL reads the same in the
// log whichever side wrote the line: every fragment, any user information before the host, and
// the values of query parameters whose name looks secret are masked.
#pragma once

#include <string>
#include <string_view>

namespace corvane::mcp {

inline constexpr std::string_view kRedacted = "[REDACTED]";

// A URL, absolute or a bare path with a query; text that is no URL comes back unchanged.
// Masking twice changes nothing.
std::string redact_url(std::string_view text);

}  // namespace corvane::mcp
