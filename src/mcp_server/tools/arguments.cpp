#include "mcp_server/tools/arguments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "mcp_server/unicode_text.hpp"

namespace corvane::mcp {

namespace {

using FieldReader = std::function<std::optional<std::string>(const Json&)>;

struct FieldSpec {
  std::string_view key;
  bool required;
  FieldReader read;
};

std::string refusal(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

FieldReader text_into(std::string& out) {
  return [&out](const Json& value) -> std::optional<std::string> {
    if (!value.is_string()) return refusal(value, "a string");
    out = value.get<std::string>();
    return std::nullopt;
  };
}

FieldReader optional_text_into(std::optional<std::string>& out) {
  return [&out](const Json& value) -> std::optional<std::string> {
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) return refusal(value, "a string");
    out = value.get<std::string>();
    return std::nullopt;
  };
}

// The members of an object in ascending byte order of their keys, each once: views of the
// object's own, as an arguments object may hold many, and looking each up by key again would
// search the members before it.
std::vector<std::pair<std::string_view, const Json*>> sorted_members(const Json& object) {
  std::vector<std::pair<std::string_view, const Json*>> members;
  members.reserve(object.size());
  for (const auto& [key, member] : object.items()) members.emplace_back(key, &member);
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return members;
}

FieldReader optional_map_into(std::optional<TextMap>& out) {
  return [&out](const Json& value) -> std::optional<std::string> {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) return refusal(value, "a map");
    TextMap map;
    for (const auto& [key, entry] : sorted_members(value)) {
      if (!entry->is_string()) return refusal(*entry, "a string");
      map.emplace(key, entry->get<std::string>());
    }
    out = std::move(map);
    return std::nullopt;
  };
}

FieldReader optional_value_into(std::optional<Json>& out) {
  return [&out](const Json& value) -> std::optional<std::string> {
    if (!value.is_null()) out = value;
    return std::nullopt;
  };
}

enum class UnknownMembers { Ignored, Refused };

// "`a`, `b`, ..." in declaration order.
std::string field_list(const std::vector<FieldSpec>& fields) {
  std::string list;
  for (const auto& field : fields) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", field.key);
  }
  return list;
}

// Visits the members in key order; the first bad value (or, where they are refused, the first
// member that names no field), then the first missing required field in declaration order,
// ends the reading.
Status read_fields(const Json& arguments, const std::vector<FieldSpec>& fields,
                   UnknownMembers unknown = UnknownMembers::Ignored) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : sorted_members(arguments)) {
    bool named = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      named = true;
      seen[i] = true;
      if (auto fault = fields[i].read(*member)) return make_error(*fault);
    }
    if (!named && unknown == UnknownMembers::Refused) {
      return make_error(fmt::format("unknown field `{}`, expected one of {}",
                                    escape_control_chars(key), field_list(fields)));
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return make_error(fmt::format("missing field `{}`", fields[i].key));
    }
  }
  return success();
}

}  // namespace

std::string describe_json_value(const Json& value) {
  return describe_unexpected(value, debug_text);
}

Result<ListRoutesParams> ListRoutesParams::from_arguments(const Json& arguments) {
  ListRoutesParams params;
  auto read =
      read_fields(arguments, {{"project_path", false, optional_text_into(params.project_path)},
                              {"method", false, optional_text_into(params.method)}});
  if (!read) return Error{read.error()};
  return params;
}

Result<SearchRoutesParams> SearchRoutesParams::from_arguments(const Json& arguments) {
  SearchRoutesParams params;
  auto read =
      read_fields(arguments, {{"query", true, text_into(params.query)},
                              {"project_path", false, optional_text_into(params.project_path)},
                              {"method", false, optional_text_into(params.method)}});
  if (!read) return Error{read.error()};
  return params;
}

Result<SendRequestParams> SendRequestParams::from_arguments(const Json& arguments) {
  SendRequestParams params;
  auto read = read_fields(arguments,
                          {{"method", true, text_into(params.method)},
                           {"uri", true, text_into(params.uri)},
                           {"project_path", false, optional_text_into(params.project_path)},
                           {"parameters", false, optional_map_into(params.parameters)},
                           {"body", false, optional_value_into(params.body)},
                           {"query", false, optional_map_into(params.query)},
                           {"headers", false, optional_map_into(params.headers)},
                           {"environment", false, optional_text_into(params.environment)}},
                          // A misspelt argument would otherwise go unnoticed: "paramters" left
                          // every placeholder unfilled.
                          UnknownMembers::Refused);
  if (!read) return Error{read.error()};
  return params;
}

}  // namespace corvane::mcp
