// Stored routes as the JSON objects of tool results, written straight into the tool's answer:
// the full shape of a scanned route, with its JSON columns read back, and the compact four-key
// summary.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp_server/db.hpp"
#include "mcp_server/json_text.hpp"
#include "mcp_server/tool_answer.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

// One JSON column read for writing: by the quick reader where it can, else by the full reader.
class JsonColumn {
 public:
  // Fails with the reader's description when the text is not JSON.
  Status read(std::string_view text);
  // The value `depth` levels down; null when the text was not JSON.
  void write(JsonTextWriter& out, int depth) const;

 private:
  QuickJsonText quick_;
  bool quick_read_ = false;
  std::optional<Json> full_;
};

// The answer of list_routes and search_routes, its text the project, then each route as it is
// added, then the count.
class RouteListText {
 public:
  // `expected_size`: about how long the text will be, so that a large one need not grow by copies.
  RouteListText(std::string_view base_url, std::string_view name, std::size_t expected_size);

  // The full object. A column that is not JSON is written null, and its warning (the message of
  // the WARN line the caller writes) goes to `warnings`, in the order middleware, parameters,
  // body_fields. Keys in ascending order: body_fields, controller, method, middleware, name,
  // parameters, uri.
  void add_full_route(const RouteView& row, std::vector<std::string>& warnings);
  // controller, method, name, uri; the JSON columns are not looked at.
  void add_summary_route(const RouteView& row);

  WrittenJson finish() &&;

 private:
  void open_route();
  void close_route();
  // The members of a route, in the order they are written.
  enum class RouteKey { BodyFields, Controller, Method, Middleware, Name, Parameters, Uri };
  static constexpr std::array<std::string_view, 7> kKeyNames = {
      "body_fields", "controller", "method", "middleware", "name", "parameters", "uri"};

  void key(RouteKey name);
  void member(RouteKey name, const std::optional<std::string_view>& text);
  // A JSON column's member; a text that is not JSON is written null, its fault kept.
  void column(RouteKey name, std::string_view text, JsonColumn& column,
              std::optional<std::string>& fault);

  ToolAnswerWriter answer_;
  JsonTextWriter& out_ = answer_.text();
  std::size_t total_ = 0;
  JsonColumn middleware_, parameters_, body_fields_;
  std::array<std::string, kKeyNames.size()> keys_;
};

// The message of the WARN line for a column that is not JSON.
std::string corrupted_column_message(std::string_view column, std::string_view uri,
                                     std::string_view fault);

}  // namespace corvane::mcp
