// The argument records of the three tools and how a call's arguments object fills them:
// strictly by kind, never coerced, null meaning absent; a member that names no field is
// ignored, except by send_request's record, which refuses it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::mcp {

// Unordered in meaning: whoever walks it must not depend on the order.
using TextMap = std::map<std::string, std::string>;

struct ListRoutesParams {
  std::optional<std::string> project_path;
  std::optional<std::string> method;
  static Result<ListRoutesParams> from_arguments(const Json& arguments);
};

struct SearchRoutesParams {
  std::string query;
  std::optional<std::string> project_path;
  std::optional<std::string> method;
  static Result<SearchRoutesParams> from_arguments(const Json& arguments);
};

struct SendRequestParams {
  std::string method;
  std::string uri;
  std::optional<std::string> project_path;
  std::optional<TextMap> parameters;
  std::optional<Json> body;
  std::optional<TextMap> query;
  std::optional<TextMap> headers;
  std::optional<std::string> environment;
  static Result<SendRequestParams> from_arguments(const Json& arguments);
};

// "invalid type: {found}, expected {expected}" with the reader's description of the value.
std::string describe_json_value(const Json& value);

}  // namespace corvane::mcp
