#include "mcp_server/route_objects.hpp"

#include <fmt/format.h>

#include "mcp_server/json_text.hpp"
#include "mcp_server/mcp_log.hpp"

namespace corvane::mcp {

namespace {

Json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

}  // namespace

Json parse_json_column(const std::filesystem::path& log_path, std::string_view uri,
                       std::string_view column, std::string_view text) {
  auto parsed = parse_json_value(text);
  if (auto* value = std::get_if<SortedJson>(&parsed)) return to_ordered(*value);
  write_mcp_log_line(log_path, "WARN",
                     fmt::format("list_routes: corrupted JSON in '{}' for route '{}': {}", column,
                                 uri, std::get<std::string>(parsed)));
  return nullptr;
}

Json route_to_json(const std::filesystem::path& log_path, const RouteRow& row) {
  Json middleware = parse_json_column(log_path, row.uri, "middleware", row.middleware);
  Json parameters = parse_json_column(log_path, row.uri, "parameters", row.parameters);
  Json body_fields = parse_json_column(log_path, row.uri, "body_fields", row.body_fields);
  Json route = Json::object();
  route["body_fields"] = std::move(body_fields);
  route["controller"] = optional_text(row.controller);
  route["method"] = row.method;
  route["middleware"] = std::move(middleware);
  route["name"] = optional_text(row.name);
  route["parameters"] = std::move(parameters);
  route["uri"] = row.uri;
  return route;
}

Json route_to_summary_json(const RouteRow& row) {
  Json route = Json::object();
  route["controller"] = optional_text(row.controller);
  route["method"] = row.method;
  route["name"] = optional_text(row.name);
  route["uri"] = row.uri;
  return route;
}

}  // namespace corvane::mcp
