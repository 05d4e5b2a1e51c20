#include "mcp_server/route_objects.hpp"

#include <fmt/format.h>

namespace corvane::mcp {

namespace {

// Routes stand in the routes array of the result object; their members one level further in.
constexpr int kColumnDepth = 3;
constexpr std::size_t kRouteIndent = 4;
constexpr std::size_t kMemberIndent = 6;

}  // namespace

Status JsonColumn::read(std::string_view text) {
  full_.reset();
  quick_read_ = quick_.read(text);
  if (quick_read_) return success();
  full_ = TRY(parse_json_value(text));
  return success();
}

void JsonColumn::write(JsonTextWriter& out, int depth) const {
  if (quick_read_) {
    quick_.write(out, depth);
  } else if (full_) {
    std::string text;
    append_result_text(text, *full_, depth);
    out.json(text);
  } else {
    out.plain("null");
  }
}

std::string corrupted_column_message(std::string_view column, std::string_view uri,
                                     std::string_view fault) {
  return fmt::format("list_routes: corrupted JSON in '{}' for route '{}': {}", column, uri, fault);
}

RouteListText::RouteListText(std::string_view base_url, std::string_view name,
                             std::size_t expected_size) {
  answer_.reserve(expected_size);
  out_.plain('{');
  out_.line(2);
  out_.plain_string("project");
  out_.plain(": {");
  out_.line(4);
  out_.plain_string("base_url");
  out_.plain(": ");
  out_.string(base_url);
  out_.plain(',');
  out_.line(4);
  out_.plain_string("name");
  out_.plain(": ");
  out_.string(name);
  out_.line(2);
  out_.plain("},");
  out_.line(2);
  out_.plain_string("routes");
  out_.plain(": [");
}

void RouteListText::open_route() {
  if (total_++ > 0) out_.plain(',');
  out_.line(kRouteIndent);
  out_.plain('{');
}

void RouteListText::key(std::string_view name) {
  out_.line(kMemberIndent);
  out_.plain_string(name);
  out_.plain(": ");
}

void RouteListText::member(std::string_view name, const std::optional<std::string_view>& text) {
  key(name);
  if (text) {
    out_.string(*text);
  } else {
    out_.plain("null");
  }
}

void RouteListText::member(std::string_view name, const JsonColumn& column) {
  key(name);
  column.write(out_, kColumnDepth);
}

void RouteListText::close_route() {
  out_.line(kRouteIndent);
  out_.plain('}');
}

void RouteListText::add_full_route(const RouteView& row, std::vector<std::string>& warnings) {
  const struct {
    const char* name;
    std::string_view text;
    JsonColumn& column;
  } columns[] = {{"middleware", row.middleware, middleware_},
                 {"parameters", row.parameters, parameters_},
                 {"body_fields", row.body_fields, body_fields_}};
  for (const auto& column : columns) {
    if (auto read = column.column.read(column.text); !read) {
      warnings.push_back(corrupted_column_message(column.name, row.uri, read.error()));
    }
  }
  open_route();
  member("body_fields", body_fields_);
  out_.plain(',');
  member("controller", row.controller);
  out_.plain(',');
  member("method", row.method);
  out_.plain(',');
  member("middleware", middleware_);
  out_.plain(',');
  member("name", row.name);
  out_.plain(',');
  member("parameters", parameters_);
  out_.plain(',');
  member("uri", row.uri);
  close_route();
}

void RouteListText::add_summary_route(const RouteView& row) {
  open_route();
  member("controller", row.controller);
  out_.plain(',');
  member("method", row.method);
  out_.plain(',');
  member("name", row.name);
  out_.plain(',');
  member("uri", row.uri);
  close_route();
}

WrittenJson RouteListText::finish() && {
  if (total_ > 0) out_.line(2);
  out_.plain("],");
  out_.line(2);
  out_.plain_string("total");
  out_.plain(fmt::format(": {}", total_));
  out_.line(0);
  out_.plain('}');
  return std::move(answer_).finish();
}

}  // namespace corvane::mcp
