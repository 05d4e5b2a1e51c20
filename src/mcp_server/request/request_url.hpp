// The target of a send_request call: the base URL (the project's own, or a named environment's)
// and the full URL with route parameters filled in and the query appended.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp_server/db.hpp"
#include "mcp_server/tools/arguments.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

// Absent, "Local" or "local": the project's base URL. Otherwise the first stored environment
// whose name matches ignoring ASCII case and whose url is a string; refused when that
// environment asks for a confirmation before each request or has an authentication of its own,
// which only the window honours.
Result<std::string> resolve_base_url(const ProjectRow& project,
                                     const std::optional<std::string>& environment);

// The names of the environments whose `name` is a string, in list order.
std::vector<std::string> environment_names(const Json& environments);

// Percent-encodes the bytes of the URL component set (upper-case hexadecimal), except a "%"
// that starts an escape of two hexadecimal digits: a value typed encoded is sent as typed.
std::string percent_encode_component(std::string_view text);

// A route parameter's value as path text: encoded as a component, its "/" kept (a value may
// span segments), and a segment of its own that is "." or ".." encoded ("%2E", "%2E%2E"), so
// that the value never moves the request to another place of the path.
std::string encode_path_value(std::string_view value);

// Refused, naming the parameter, where a required placeholder of `uri` has no value.
Result<std::string> build_request_url(std::string_view base_url, std::string_view uri,
                                      const TextMap& parameters, const TextMap& query);

}  // namespace corvane::mcp
