// list_routes and search_routes: the same road from the database to the result, differing in
// the call line, the selection and the shape of each route.
#include <fmt/format.h>

#include <functional>

#include "mcp_server/db.hpp"
#include "mcp_server/handler.hpp"
#include "mcp_server/json_text.hpp"
#include "mcp_server/mcp_log.hpp"
#include "mcp_server/project_resolver.hpp"
#include "mcp_server/route_objects.hpp"
#include "mcp_server/tools/tool_bodies.hpp"
#include "mcp_server/unicode_text.hpp"

namespace corvane::mcp {

namespace {

struct RouteQuery {
  std::string_view tool;
  const std::optional<std::string>& project_path;
  std::function<bool(const RouteRow&)> selects;
  std::function<Json(const RouteRow&)> to_json;
};

Result<std::string> answer_routes(const McpRouteHandler& handler, const RouteQuery& query) {
  auto db = open_readonly_db(handler.db_path().string());
  if (!db) return make_error(db.error());
  auto project = resolve_project(*db, query.project_path);
  if (!project) {
    write_mcp_log_line(handler.log_path(), "ERROR",
                       log_form(fmt::format("{} failed: {}", query.tool, project.error()),
                                {query.project_path.value_or("")}));
    return make_error(project.error());
  }
  auto routes = load_routes(*db, project->id);
  if (!routes) {
    write_mcp_log_line(handler.log_path(), "ERROR",
                       fmt::format("{} db error: {}", query.tool, routes.error()));
    return make_error(routes.error());
  }
  Json selected = Json::array();
  for (const auto& route : *routes) {
    if (query.selects(route)) selected.push_back(query.to_json(route));
  }
  Json result = Json::object();
  result["project"] = Json{{"base_url", project->base_url}, {"name", project->name}};
  const auto total = selected.size();
  result["routes"] = std::move(selected);
  result["total"] = total;
  return result_text(result);
}

bool method_matches(const RouteRow& route, const std::optional<std::string>& method) {
  return !method || ascii_iequal(route.method, *method);
}

bool contains_lowered(const std::optional<std::string>& text, const std::string& lowered_query) {
  return to_lower_full(text.value_or("")).find(lowered_query) != std::string::npos;
}

}  // namespace

Result<std::string> list_routes_body(const McpRouteHandler& handler,
                                     const ListRoutesParams& params) {
  write_mcp_log_line(
      handler.log_path(), "INFO",
      fmt::format("list_routes called (project_path: {}, method: {})",
                  debug_optional(params.project_path), debug_optional(params.method)));
  return answer_routes(
      handler, {"list_routes", params.project_path,
                [&](const RouteRow& route) { return method_matches(route, params.method); },
                [&](const RouteRow& route) { return route_to_json(handler.log_path(), route); }});
}

Result<std::string> search_routes_body(const McpRouteHandler& handler,
                                       const SearchRoutesParams& params) {
  write_mcp_log_line(handler.log_path(), "INFO",
                     fmt::format("search_routes called (query: {}, project_path: {}, method: {})",
                                 debug_text(params.query), debug_optional(params.project_path),
                                 debug_optional(params.method)));
  const std::string lowered = to_lower_full(params.query);
  return answer_routes(handler, {"search_routes", params.project_path,
                                 [&](const RouteRow& route) {
                                   return method_matches(route, params.method) &&
                                          (contains_lowered(route.uri, lowered) ||
                                           contains_lowered(route.name, lowered) ||
                                           contains_lowered(route.controller, lowered));
                                 },
                                 route_to_summary_json});
}

}  // namespace corvane::mcp
