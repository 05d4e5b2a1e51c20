/*
 * Builds the route-list answer as JSON text written straight into a ToolAnswerWriter, with no
 * intermediate value tree. The constructor writes the project object and opens the routes array,
 * each add_full_route or add_summary_route appends one route through open_route, key/member/column
 * writes and close_route, and finish closes the array, writes the total and hands the text back;
 * routes therefore go in only between construction and finish. A JSON column passes through
 * unchanged when write_stored_json accepts it, otherwise it is re-read by a JsonColumn and any
 * fault comes back to the caller as a warning.
 */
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
  // The three JsonColumn members are reused for every row, so the previous row's parsed value is
  // cleared first; otherwise a failed read could write the last row's value.
  full_.reset();
  quick_read_ = quick_.read(text);
  if (quick_read_) return success();
  // On a parse failure TRY returns the error while full_ is still empty, so a following write
  // emits null for this column.
  full_ = TRY(parse_json_value(text));
  return success();
}

void JsonColumn::write(JsonTextWriter& out, int depth) const {
  if (quick_read_) {
    quick_.write(out, depth);
  } else if (full_) {
    std::string text;
    // The full value is rendered at the given depth into a temporary text, then passed to json()
    // so the writer adds it in its own form.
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
  // Each route's keys, with the line break and indentation before them, written once here.
  for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
    // Key texts are later copied in with plain(), which writes them as they stand, so each is
    // built in the same form as the answer text (inside a JSON string or bare) so that its quotes
    // end up escaped the same way.
    JsonTextWriter key(keys_[i], answer_.text().in_string() ? JsonTextWriter::Form::InString
                                                            : JsonTextWriter::Form::Bare);
    // The line break and the six-space member indent are part of the cached key, so writing a
    // member costs a single plain write.
    key.line(kMemberIndent);
    key.plain_string(kKeyNames[i]);
    key.plain(": ");
  }
  // Reserved before the header is written, so the whole text grows at most once when the estimate
  // holds.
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
  // Post-increment: the first route sees 0 and gets no comma, every later one gets a leading
  // comma, and total_ ends as the route count used by finish.
  if (total_++ > 0) out_.plain(',');
  out_.line(kRouteIndent);
  out_.plain('{');
}

void RouteListText::key(RouteKey name) {
  // The enum order matches kKeyNames and keys_ one to one, so the enumerator's value is its key's
  // index.
  out_.plain(keys_[static_cast<std::size_t>(name)]);
}

void RouteListText::member(RouteKey name, const std::optional<std::string_view>& text) {
  key(name);
  if (text) {
    out_.string(*text);
  } else {
    out_.plain("null");
  }
}

void RouteListText::close_route() {
  out_.line(kRouteIndent);
  out_.plain('}');
}

void RouteListText::column(RouteKey name, std::string_view text, JsonColumn& column,
                           std::optional<std::string>& fault) {
  key(name);
  // Columns as the interface stores them go straight through; anything else is read first.
  if (write_stored_json(out_, text, kColumnDepth)) return;
  // Reached only when the stored form was not recognised; fault is set only on a failed read, and
  // the column is still written (null when unreadable) so the object stays complete.
  if (auto read = column.read(text); !read) fault = read.error();
  column.write(out_, kColumnDepth);
}

void RouteListText::add_full_route(const RouteView& row, std::vector<std::string>& warnings) {
  std::optional<std::string> middleware_fault, parameters_fault, body_fields_fault;
  open_route();
  column(RouteKey::BodyFields, row.body_fields, body_fields_, body_fields_fault);
  out_.plain(',');
  member(RouteKey::Controller, row.controller);
  out_.plain(',');
  member(RouteKey::Method, row.method);
  out_.plain(',');
  column(RouteKey::Middleware, row.middleware, middleware_, middleware_fault);
  out_.plain(',');
  member(RouteKey::Name, row.name);
  out_.plain(',');
  column(RouteKey::Parameters, row.parameters, parameters_, parameters_fault);
  out_.plain(',');
  member(RouteKey::Uri, row.uri);
  close_route();
  // Faults are gathered while writing and turned into warnings only after close_route, so the
  // route object is finished whatever the columns held.
  const struct {
    const char* name;
    const std::optional<std::string>& fault;
  } faults[] = {{"middleware", middleware_fault},
                {"parameters", parameters_fault},
                {"body_fields", body_fields_fault}};
  for (const auto& [name, fault] : faults) {
    if (fault) warnings.push_back(corrupted_column_message(name, row.uri, *fault));
  }
}

void RouteListText::add_summary_route(const RouteView& row) {
  open_route();
  member(RouteKey::Controller, row.controller);
  out_.plain(',');
  member(RouteKey::Method, row.method);
  out_.plain(',');
  member(RouteKey::Name, row.name);
  out_.plain(',');
  member(RouteKey::Uri, row.uri);
  close_route();
}

WrittenJson RouteListText::finish() && {
  // With no routes the array closes on the same line, giving "routes": [], while any routes put
  // the bracket on its own line at indent 2.
  if (total_ > 0) out_.line(2);
  out_.plain("],");
  out_.line(2);
  out_.plain_string("total");
  out_.plain(fmt::format(": {}", total_));
  out_.line(0);
  out_.plain('}');
  // The answer writer closes the text string and adds the closing members of the result.
  return std::move(answer_).finish();
}

}  // namespace corvane::mcp
