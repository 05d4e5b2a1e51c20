#include "support/json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace corvane {

namespace {

std::string format_float(double value) {
  std::string text = fmt::format("{}", value);
  if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string to_pretty_sorted_text(const Json& value) {
  // Parsing into the sorted form reorders every object level at once.
  SortedJson sorted = SortedJson::parse(value.dump());
  return sorted.dump(2);
}

std::string describe_unexpected(const Json& value, std::string (*quote_text)(std::string_view)) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case Json::value_t::string:
      return "string " + (quote_text ? quote_text(value.get<std::string>()) : value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

}  // namespace corvane
