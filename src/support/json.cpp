/*
 * Wraps nlohmann's ordered_json for the rest of the program. It turns the throwing parser into
 * Result values and gives a non-throwing SAX reader that caps nesting. It also writes text with
 * invalid UTF-8 replaced, and a hand-written string escaper mirrors that dump byte for byte,
 * falling back to it whenever the input is not valid UTF-8. Key sorting and page-style type error
 * texts round it out.
 */
#include "support/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/utf8.hpp"

// Pairs with the extern template in the header, so that this is the only file that instantiates
// the library class.
template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace corvane {

namespace {

// A whole-valued double would print like an integer, so ".0" is added: 5.0 prints as "5" and
// becomes "5.0". "1e+20" already has an exponent and is kept, and inf and nan are left as they
// are.
std::string format_float(double value) {
  std::string text = fmt::format("{}", value);
  if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// The library's own value builder, stopped at the first array or object past the limit and at
// every error without raising it.
class BoundedBuilder {
 public:
  using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

  // The false turns off the inner builder's exceptions, so a fault ends the parse with false
  // instead of a throw.
  BoundedBuilder(Json& out, std::size_t max_nesting) : builder_(out, false), max_(max_nesting) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return builder_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return builder_.string(value); }
  bool binary(Json::binary_t& value) { return builder_.binary(value); }
  bool key(Json::string_t& value) { return builder_.key(value); }
  bool start_object(std::size_t elements) {
    // The depth is raised before the check. With a limit of 128, the 129th nested opening answers
    // false and sax_parse stops; end_object and end_array bring the depth back down.
    return ++depth_ <= max_ && builder_.start_object(elements);
  }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t elements) {
    return ++depth_ <= max_ && builder_.start_array(elements);
  }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  // Answering false makes sax_parse return false for every syntax or range error instead of
  // throwing.
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  Builder builder_;
  std::size_t max_;
  std::size_t depth_ = 0;
};

}  // namespace

Result<Json, JsonReadError> read_json(std::string_view text, KeyOrder order) {
  try {
    // The throwing parser, so both catches below turn its exceptions into values. A parse_error
    // records the byte where reading stopped; any other library exception, such as 1e400 out of
    // range, is recorded without a byte.
    Json value = Json::parse(text);
    if (order == KeyOrder::Sorted) return with_sorted_keys(std::move(value));
    return value;
  } catch (const Json::parse_error& failure) {
    return JsonReadError{JsonFault::Syntax, failure.what(), failure.byte};
  } catch (const Json::exception& failure) {
    return JsonReadError{JsonFault::NumberOutOfRange, failure.what()};
  }
}

Result<Json> parse_json(std::string_view text, KeyOrder order) {
  auto value = read_json(text, order);
  if (!value) return make_error(value.error());
  return std::move(value).value();
}

std::optional<Json> parse_json_bounded(std::string_view text, std::size_t max_nesting,
                                       KeyOrder order) {
  Json value;
  BoundedBuilder builder(value, max_nesting);
  if (!Json::sax_parse(text, &builder)) return std::nullopt;
  if (order == KeyOrder::Sorted) return with_sorted_keys(std::move(value));
  return value;
}

bool read_json_events(std::string_view text, nlohmann::json_sax<Json>& events) {
  return Json::sax_parse(text, &events);
}

std::string dump_json(const Json& value, JsonLayout layout, NonAscii non_ascii) {
  return value.dump(layout == JsonLayout::Indented ? 2 : -1, ' ', non_ascii == NonAscii::Escaped,
                    Json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text, NonAscii non_ascii) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto escape = [&](unsigned value) {
    const char code[] = {'\\',
                         'u',
                         kHex[(value >> 12) & 0xF],
                         kHex[(value >> 8) & 0xF],
                         kHex[(value >> 4) & 0xF],
                         kHex[value & 0xF]};
    out.append(code, sizeof code);
  };
  // If anything turns out to be invalid UTF-8, out is cut back to this size and dump_json's form
  // of the whole string is appended instead, so the output always matches dump_json.
  const std::size_t start = out.size();
  out += '"';
  std::size_t run = 0;  // the start of the bytes not yet copied, which need no escape
  bool wide = false;    // bytes past ASCII kept as they stand
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    // Escaped, the library writes DEL as \u007f too.
    if (c >= 0x20 && c != '"' && c != '\\' && (c < 0x7F || non_ascii == NonAscii::Kept)) {
      // Bytes past ASCII are checked only where they are escaped; kept, they are checked below.
      wide |= c >= 0x80;
      ++at;
      continue;
    }
    // Flushes the run of plain bytes before the byte that needs an escape.
    out.append(text.data() + run, at - run);
    if (c == 0x7F) {
      escape(c);
      ++at;
    } else if (c >= 0x80) {
      // A sequence of two to four bytes: its code point, as one escape or a surrogate pair.
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      // Lead bytes below 0xC2 (continuation bytes or overlong forms) and above 0xF4 are refused
      // here. substr stops at the end of the text, so a sequence cut short is checked as it
      // stands.
      if (c < 0xC2 || c > 0xF4 || !is_valid_utf8(text.substr(at, length))) {
        out.resize(start);
        out += dump_json(Json(std::string(text)), JsonLayout::Compact, non_ascii);
        return;
      }
      char32_t cp = c & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (text[at + i] & 0x3F);
      if (cp >= 0x10000) {
        escape(0xD800 + ((cp - 0x10000) >> 10));
        escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        escape(cp);
      }
      at += length;
    } else {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          escape(c);
      }
      ++at;
    }
    run = at;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
  // Raw bytes past ASCII are checked once, over everything written for this string. `wide` is set
  // only when they were kept, because in escaped mode each sequence was checked as it was met.
  if (wide && !is_valid_utf8(std::string_view(out).substr(start))) {
    out.resize(start);
    out += dump_json(Json(std::string(text)), JsonLayout::Compact, non_ascii);
  }
}

Json with_sorted_keys(Json value) {
  if (value.is_array()) {
    for (auto& element : value) element = with_sorted_keys(std::move(element));
  } else if (value.is_object()) {
    // Members are gathered and sorted, then moved into a fresh object. Inserting them in ascending
    // order leaves the insertion-ordered object ascending. Keys are unique, so the unstable sort
    // cannot reorder equal keys.
    std::vector<std::pair<std::string, Json>> members;
    members.reserve(value.size());
    for (auto& [key, member] : value.items()) {
      members.emplace_back(key, with_sorted_keys(std::move(member)));
    }
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Json sorted = Json::object();
    for (auto& [key, member] : members) sorted.emplace(std::move(key), std::move(member));
    return sorted;
  }
  return value;
}

std::string to_pretty_sorted_text(const Json& value) {
  // This dump uses the library's default strict handler, so strings here must be valid UTF-8 or it
  // throws instead of replacing.
  return with_sorted_keys(value).dump(2);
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
      // Unsigned integers are read as unsigned, so values above the int64 range print exactly.
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case Json::value_t::string:
      // Without quote_text the string's JSON form is used: the value hi gives `string "hi"`.
      return "string " + (quote_text ? quote_text(value.get<std::string>()) : value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // Binary values, plus any other kind, fall here.
    default:
      return "bytes";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  // For example, invalid_type(Json(5), "a string") gives "invalid type: integer `5`, expected a
  // string".
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

}  // namespace corvane
