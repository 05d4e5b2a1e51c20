// Stored routes as the JSON objects of tool results: the full shape of a scanned route, with
// its JSON columns parsed back, and the compact four-key summary.
#pragma once

#include <filesystem>
#include <string_view>

#include "mcp_server/db.hpp"
#include "support/json.hpp"

namespace corvane::mcp {

// A column that is not valid JSON becomes null, with one WARN line naming column and route.
Json parse_json_column(const std::filesystem::path& log_path, std::string_view uri,
                       std::string_view column, std::string_view text);

// Keys in ascending order: body_fields, controller, method, middleware, name, parameters, uri.
Json route_to_json(const std::filesystem::path& log_path, const RouteRow& row);
// controller, method, name, uri; the JSON columns are not looked at.
Json route_to_summary_json(const RouteRow& row);

}  // namespace corvane::mcp
