#include "mcp_server/route_objects.hpp"

#include <fmt/format.h>

namespace corvane::mcp {

namespace {

// Routes stand in the routes array of the result object; their members one level further in.
constexpr int kColumnDepth = 3;
constexpr std::string_view kRouteIndent = "    ";
constexpr std::string_view kMemberIndent = "      ";

}  // namespace

bool JsonColumn::read(std::string_view text, std::string& fault) {
  full_.reset();
  quick_read_ = quick_.read(text);
  if (quick_read_) return true;
  auto parsed = parse_json_value(text);
  if (!parsed) {
    fault = parsed.error();
    return false;
  }
  full_ = std::move(parsed).value();
  return true;
}

void JsonColumn::write(std::string& out, int depth) const {
  if (quick_read_) {
    quick_.write(out, depth);
  } else if (full_) {
    append_result_text(out, *full_, depth);
  } else {
    out += "null";
  }
}

std::string corrupted_column_message(std::string_view column, std::string_view uri,
                                     std::string_view fault) {
  return fmt::format("list_routes: corrupted JSON in '{}' for route '{}': {}", column, uri, fault);
}

RouteListText::RouteListText(std::string_view base_url, std::string_view name) {
  out_ = "{\n  \"project\": {\n    \"base_url\": ";
  append_json_string(out_, base_url);
  out_ += ",\n    \"name\": ";
  append_json_string(out_, name);
  out_ += "\n  },\n  \"routes\": [";
}

void RouteListText::open_route() {
  out_ += total_++ == 0 ? "\n" : ",\n";
  out_ += kRouteIndent;
  out_ += '{';
}

void RouteListText::key(std::string_view name) {
  out_ += '\n';
  out_ += kMemberIndent;
  out_ += '"';
  out_ += name;
  out_ += "\": ";
}

void RouteListText::member(std::string_view name, const std::optional<std::string_view>& text) {
  key(name);
  if (text) {
    append_json_string(out_, *text);
  } else {
    out_ += "null";
  }
}

void RouteListText::member(std::string_view name, const JsonColumn& column) {
  key(name);
  column.write(out_, kColumnDepth);
}

void RouteListText::close_route() {
  out_ += '\n';
  out_ += kRouteIndent;
  out_ += '}';
}

void RouteListText::add_full_route(const RouteView& row, std::vector<std::string>& warnings) {
  std::string fault;
  const struct {
    const char* name;
    std::string_view text;
    JsonColumn& column;
  } columns[] = {{"middleware", row.middleware, middleware_},
                 {"parameters", row.parameters, parameters_},
                 {"body_fields", row.body_fields, body_fields_}};
  for (const auto& column : columns) {
    if (!column.column.read(column.text, fault)) {
      warnings.push_back(corrupted_column_message(column.name, row.uri, fault));
    }
  }
  open_route();
  member("body_fields", body_fields_);
  out_ += ',';
  member("controller", row.controller);
  out_ += ',';
  member("method", row.method);
  out_ += ',';
  member("middleware", middleware_);
  out_ += ',';
  member("name", row.name);
  out_ += ',';
  member("parameters", parameters_);
  out_ += ',';
  member("uri", row.uri);
  close_route();
}

void RouteListText::add_summary_route(const RouteView& row) {
  open_route();
  member("controller", row.controller);
  out_ += ',';
  member("method", row.method);
  out_ += ',';
  member("name", row.name);
  out_ += ',';
  member("uri", row.uri);
  close_route();
}

std::string RouteListText::finish() && {
  out_ += total_ == 0 ? "]" : "\n  ]";
  out_ += fmt::format(",\n  \"total\": {}\n}}", total_);
  return std::move(out_);
}

}  // namespace corvane::mcp
