#include <fmt/format.h>

#include "mcp_server/db.hpp"
#include "mcp_server/handler.hpp"
#include "mcp_server/json_text.hpp"
#include "mcp_server/mcp_log.hpp"
#include "mcp_server/project_resolver.hpp"
#include "mcp_server/request/auth_header.hpp"
#include "mcp_server/request/execute_request.hpp"
#include "mcp_server/request/request_url.hpp"
#include "mcp_server/tools/tool_bodies.hpp"
#include "mcp_server/unicode_text.hpp"
#include "mcp_server/url_redaction.hpp"

namespace corvane::mcp {

namespace {

// Writes the failure line and answers the text without its prefix; `outside` is the
// assistant's text that the message quotes.
Error logged_failure(const McpRouteHandler& handler, std::string_view prefix,
                     const std::string& text, std::string_view outside = {}) {
  write_mcp_log_line(handler.log_path(), "ERROR",
                     log_form(fmt::format("send_request {}: {}", prefix, text), {outside}));
  return make_error(text);
}

// The URI of the route whose secret parameters the log lines mask in the request's URL: the
// assistant's URI where it is a route's URI with its parameters in braces, else the first stored
// route of the project whose secret parameters the assistant's path fills.
std::string masking_route(const Result<ReadOnlyDb>& db, const Result<ProjectRow>& project,
                          const std::string& uri) {
  if (uri.find('{') != std::string::npos) return uri;
  if (!db || !project) return {};
  const std::string plain = redact_url(uri);
  std::string found;
  const auto read = visit_routes(*db, project->id, [&](const RouteView& route) {
    if (found.empty() && redact_url(uri, route.uri) != plain) found = std::string(route.uri);
  });
  return read ? found : std::string();
}

}  // namespace

Result<std::string> send_request_body(const McpRouteHandler& handler,
                                      const SendRequestParams& params) {
  auto db = open_readonly_db(handler.db_path().string());
  auto project =
      db ? resolve_project(*db, params.project_path) : Result<ProjectRow>(make_error(db.error()));
  const std::string route = masking_route(db, project, params.uri);
  // The method and URI come from the assistant: their line breaks are written as escapes. The
  // log travels with issue reports, so the URI's secrets are masked.
  const std::string shown_method = escape_control_chars(params.method);
  const std::string shown_uri = escape_control_chars(redact_url(params.uri, route));
  write_mcp_log_line(
      handler.log_path(), "INFO",
      fmt::format("send_request called ({} {}, project_path: {}, env: {})", shown_method, shown_uri,
                  debug_optional(params.project_path), debug_optional(params.environment)));
  if (!db) return make_error(db.error());
  if (!project) {
    return logged_failure(handler, "failed", project.error(), params.project_path.value_or(""));
  }
  auto base_url = resolve_base_url(*project, params.environment);
  if (!base_url) {
    return logged_failure(handler, "env error", base_url.error(), params.environment.value_or(""));
  }
  auto generated = build_auth_header(project->settings, handler.services().credentials.get());
  if (!generated) return logged_failure(handler, "auth error", generated.error());
  HeaderMap headers = apply_auth(std::move(*generated), params.headers.value_or(TextMap{}));
  add_default_accept(headers);
  auto url = build_request_url(*base_url, params.uri, params.parameters.value_or(TextMap{}),
                               params.query.value_or(TextMap{}));
  // The text quotes the placeholder as the assistant wrote it.
  if (!url) return logged_failure(handler, "url error", url.error(), url.error());
  auto result =
      execute_request(handler.services().http.get(), params.method, *url, params.body, headers);
  if (!result) {
    // The refusal of a method quotes it, and the client's descriptions may quote the URL (a
    // refused redirect quotes its target), so nothing of the text keeps a line break and every
    // URL in it is masked.
    write_mcp_log_line(
        handler.log_path(), "ERROR",
        "send_request http error: " + escape_control_chars(redact_text(result.error(), route)));
    return make_error(result.error());
  }
  write_mcp_log_line(handler.log_path(), "INFO",
                     fmt::format("send_request completed ({} {} \u2192 {})", shown_method,
                                 shown_uri, (*result)["status"].get<int>()));
  return result_text(*result);
}

}  // namespace corvane::mcp
