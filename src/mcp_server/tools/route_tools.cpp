// list_routes and search_routes: the same road from the database to the result, differing in
// the call line, the selection and the shape of each route.
#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "mcp_server/db.hpp"
#include "mcp_server/handler.hpp"
#include "mcp_server/mcp_log.hpp"
#include "mcp_server/project_resolver.hpp"
#include "mcp_server/route_objects.hpp"
#include "mcp_server/tools/tool_bodies.hpp"
#include "mcp_server/unicode_text.hpp"

namespace corvane::mcp {

namespace {

using AddRoute =
    std::function<void(const RouteView&, RouteListText&, std::vector<std::string>& warnings)>;

struct RouteQuery {
  std::string_view tool;
  const std::optional<std::string>& project_path;
  AddRoute add;  // writes the route when the call selects it
  // The size of the tool's last answer: the next is most likely about as long, and room made for
  // it at once spares copying a text of megabytes each time it outgrows its buffer.
  std::atomic<std::size_t>& last_size;
};

std::atomic<std::size_t> last_list_size{0};
std::atomic<std::size_t> last_search_size{0};

Result<WrittenJson> answer_routes(const McpRouteHandler& handler, const RouteQuery& query) {
  auto db = open_readonly_db(handler.db_path().string());
  if (!db) return make_error(db.error());
  auto project = resolve_project(*db, query.project_path);
  if (!project) {
    write_mcp_log_line(handler.log_path(), "ERROR",
                       log_form(fmt::format("{} failed: {}", query.tool, project.error()),
                                {query.project_path.value_or("")}));
    return make_error(project.error());
  }
  RouteListText text(project->base_url, project->name,
                     query.last_size.load(std::memory_order_relaxed));
  // Held back until every row has been read: a read that fails leaves no warning behind.
  std::vector<std::string> warnings;
  auto read = visit_routes(*db, project->id,
                           [&](const RouteView& route) { query.add(route, text, warnings); });
  if (!read) {
    write_mcp_log_line(handler.log_path(), "ERROR",
                       fmt::format("{} db error: {}", query.tool, read.error()));
    return make_error(read.error());
  }
  for (const auto& warning : warnings) write_mcp_log_line(handler.log_path(), "WARN", warning);
  WrittenJson answer = std::move(text).finish();
  query.last_size.store(answer.text.size(), std::memory_order_relaxed);
  return answer;
}

bool method_matches(std::string_view method, const std::optional<std::string>& wanted) {
  return !wanted || ascii_iequal(method, *wanted);
}

// Whether texts contain the query once both are lowered; ASCII texts, the common case, are
// lowered into one reused buffer.
class LoweredSearch {
 public:
  explicit LoweredSearch(std::string_view query) : query_(to_lower_full(query)) {}

  bool found_in(std::string_view text) {
    if (query_.empty()) return true;
    lowered_.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (static_cast<unsigned char>(c) >= 0x80) {
        return to_lower_full(text).find(query_) != std::string::npos;
      }
      lowered_[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lowered_.find(query_) != std::string::npos;
  }

 private:
  std::string query_;
  std::string lowered_;
};

}  // namespace

Result<WrittenJson> list_routes_body(const McpRouteHandler& handler,
                                     const ListRoutesParams& params) {
  write_mcp_log_line(
      handler.log_path(), "INFO",
      fmt::format("list_routes called (project_path: {}, method: {})",
                  debug_optional(params.project_path), debug_optional(params.method)));
  return answer_routes(handler, {"list_routes", params.project_path,
                                 [&](const RouteView& route, RouteListText& text,
                                     std::vector<std::string>& warnings) {
                                   if (method_matches(route.method, params.method)) {
                                     text.add_full_route(route, warnings);
                                   }
                                 },
                                 last_list_size});
}

Result<WrittenJson> search_routes_body(const McpRouteHandler& handler,
                                       const SearchRoutesParams& params) {
  write_mcp_log_line(handler.log_path(), "INFO",
                     fmt::format("search_routes called (query: {}, project_path: {}, method: {})",
                                 debug_text(params.query), debug_optional(params.project_path),
                                 debug_optional(params.method)));
  LoweredSearch search(params.query);
  return answer_routes(
      handler, {"search_routes", params.project_path,
                [&](const RouteView& route, RouteListText& text, std::vector<std::string>&) {
                  if (method_matches(route.method, params.method) &&
                      (search.found_in(route.uri) || search.found_in(route.name.value_or("")) ||
                       search.found_in(route.controller.value_or("")))) {
                    text.add_summary_route(route);
                  }
                },
                last_search_size});
}

}  // namespace corvane::mcp
