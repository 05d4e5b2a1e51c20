#include "mcp_server/json_text.hpp"

#include <fmt/format.h>

#include <optional>

namespace corvane::mcp {

namespace {

constexpr std::size_t kMaxNesting = 128;

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// 1-based line and the column of the character at `index` (0 before any character).
std::string position(std::string_view text, std::size_t index) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < index && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

// The reader's own phrase out of its exception text ("... - invalid literal; last read: ...").
std::string reader_phrase(const std::string& what) {
  std::string phrase = what;
  if (const auto dash = phrase.find(" - "); dash != std::string::npos) phrase.erase(0, dash + 3);
  if (const auto semi = phrase.find(';'); semi != std::string::npos) phrase.erase(semi);
  return phrase;
}

}  // namespace

std::variant<SortedJson, std::string> parse_json_value(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && is_json_space(text[first])) ++first;
  if (first == text.size()) return "EOF while parsing a value" + position(text, text.size());
  if (std::string_view("{[\"-0123456789tfn").find(text[first]) == std::string_view::npos) {
    return "expected value" + position(text, first + 1);
  }
  // Deep nesting is refused before parsing: writing or freeing such a value would recurse.
  if (nesting_deeper_than(text, kMaxNesting)) {
    return "recursion limit exceeded" + position(text, text.size());
  }
  try {
    return SortedJson::parse(text);
  } catch (const SortedJson::parse_error& error) {
    const std::string what = error.what();
    const std::size_t at = error.byte;
    if (what.find("expected end of input") != std::string::npos) {
      return "trailing characters" + position(text, at);
    }
    if (at > text.size()) return "EOF while parsing a value" + position(text, text.size());
    return reader_phrase(what) + position(text, at);
  }
}

bool nesting_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return false;
}

std::optional<SortedJson> parse_json_limited(std::string_view text) {
  if (nesting_deeper_than(text, kMaxNesting)) return std::nullopt;
  SortedJson value = SortedJson::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Json to_ordered(const SortedJson& value) {
  switch (value.type()) {
    case SortedJson::value_t::object: {
      Json out = Json::object();
      for (const auto& [key, member] : value.items()) out[key] = to_ordered(member);
      return out;
    }
    case SortedJson::value_t::array: {
      Json out = Json::array();
      for (const auto& element : value) out.push_back(to_ordered(element));
      return out;
    }
    case SortedJson::value_t::string:
      return value.get<std::string>();
    case SortedJson::value_t::boolean:
      return value.get<bool>();
    case SortedJson::value_t::number_integer:
      return value.get<std::int64_t>();
    case SortedJson::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case SortedJson::value_t::number_float:
      return value.get<double>();
    default:
      return nullptr;
  }
}

std::string result_text(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string compact_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvane::mcp
