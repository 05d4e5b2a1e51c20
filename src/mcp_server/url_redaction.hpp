// Masking of secrets in URLs before they reach the log file, which travels with issue reports.
// The interface's redaction module keeps the same rule, so that a URL reads the same in the
// log whichever side wrote the line: every fragment, any user information before the host, the
// values of query parameters whose name looks secret and, where the route the URL was built from
// is known, the path segments of the route's parameters whose name looks secret.
#pragma once

#include <string>
#include <string_view>

namespace corvane::mcp {

inline constexpr std::string_view kRedacted = "[REDACTED]";

// A URL, absolute or a bare path with a query; text that is no URL comes back unchanged.
// `route` is the URI of the route the URL was built from ("reset-password/{token}"), where the
// caller knows it. Masking twice changes nothing.
std::string redact_url(std::string_view text, std::string_view route = {});

// Every URL inside a free text (a failure message), each masked as redact_url masks it.
std::string redact_text(std::string_view text, std::string_view route = {});

}  // namespace corvane::mcp
