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

// The edit distance of two texts (insertions, deletions and replacements of one byte each),
// but only as far as it matters: any distance above `bound` answers `bound + 1`.
std::size_t edit_distance_within(std::string_view a, std::string_view b, std::size_t bound) {
  const std::size_t apart = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (apart > bound) return bound + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return std::min(row[b.size()], bound + 1);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// How far a member's key may stray from a declared name and still be taken for a misspelling.
constexpr std::size_t kNearMissDistance = 2;

// The declared name that an undeclared key looks like a misspelling of: the same name in
// another letter case, or one within a small edit distance. Clients add members of their own
// (a call id, a trace tag), which are passed over; a near miss is refused, as it would have
// sent the request without what the caller meant to give.
const FieldSpec* near_miss_of(std::string_view key, const std::vector<FieldSpec>& fields) {
  for (const auto& field : fields) {
    if (equal_ignoring_ascii_case(key, field.key)) return &field;
  }
  for (const auto& field : fields) {
    if (edit_distance_within(key, field.key, kNearMissDistance) <= kNearMissDistance) {
      return &field;
    }
  }
  return nullptr;
}

// Visits the members in key order; the first bad value, or the first member whose key is a
// near miss of a declared name, then the first missing required field in declaration order,
// ends the reading. Any other member that names no field is passed over unexamined.
Status read_fields(const Json& arguments, const std::vector<FieldSpec>& fields) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : sorted_members(arguments)) {
    bool named = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      named = true;
      seen[i] = true;
      if (auto fault = fields[i].read(*member)) return make_error(*fault);
    }
    if (named) continue;
    if (const FieldSpec* meant = near_miss_of(key, fields)) {
      return make_error(fmt::format("unknown field `{}`, did you mean `{}`?",
                                    escape_control_chars(key), meant->key));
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
  auto read =
      read_fields(arguments, {{"method", true, text_into(params.method)},
                              {"uri", true, text_into(params.uri)},
                              {"project_path", false, optional_text_into(params.project_path)},
                              {"parameters", false, optional_map_into(params.parameters)},
                              {"body", false, optional_value_into(params.body)},
                              {"query", false, optional_map_into(params.query)},
                              {"headers", false, optional_map_into(params.headers)},
                              {"environment", false, optional_text_into(params.environment)}});
  if (!read) return Error{read.error()};
  return params;
}

}  // namespace corvane::mcp
