// The one JSON type of the native side and the only place that reads or writes JSON text.
// Objects keep their members in insertion order; texts whose keys must be ascending are written
// with `to_pretty_sorted_text` or read with `KeyOrder::Sorted`.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane {

using Json = nlohmann::ordered_json;

}  // namespace corvane

// Compiled once in json.cpp rather than in every file that uses a value.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace corvane {

// Deeper text is refused while it is read: copying, writing or freeing such a value recurses.
inline constexpr std::size_t kMaxJsonNesting = 128;

// The order of an object's members after reading: as written, or ascending by bytes.
enum class KeyOrder { AsWritten, Sorted };

// Exactly one JSON value with optional white space around it; on failure the reader's own
// description ("[json.exception.parse_error.101] parse error at line 1, ...").
Result<Json> parse_json(std::string_view text, KeyOrder order = KeyOrder::AsWritten);

// The same, with what went wrong for callers that word the fault themselves.
enum class JsonFault { Syntax, NumberOutOfRange };
struct JsonReadError {
  JsonFault kind;
  std::string text;      // the reader's description
  std::size_t byte = 0;  // for a syntax fault: the 1-based byte where reading stopped
};
Result<Json, JsonReadError> read_json(std::string_view text, KeyOrder order = KeyOrder::AsWritten);

// Reads one JSON text without throwing. Answers nothing for text that is not JSON, holds a
// number out of range (1e400) or nests arrays and objects deeper than `max_nesting`.
std::optional<Json> parse_json_bounded(std::string_view text,
                                       std::size_t max_nesting = kMaxJsonNesting,
                                       KeyOrder order = KeyOrder::AsWritten);

// Hands each part of one JSON text to `events` in reading order, building no value; false when
// the text is not one JSON value or a handler answered false.
bool read_json_events(std::string_view text, nlohmann::json_sax<Json>& events);

enum class JsonLayout { Compact, Indented };  // indented: two spaces a level
enum class NonAscii { Kept, Escaped };        // escaped: as \uXXXX

// The text of a value, no trailing line feed; invalid UTF-8 in its strings is replaced, never
// thrown on.
std::string dump_json(const Json& value, JsonLayout layout = JsonLayout::Compact,
                      NonAscii non_ascii = NonAscii::Kept);

// Appends a string as dump_json writes it: quoted and escaped, what is not valid UTF-8 replaced.
void append_json_string(std::string& out, std::string_view text,
                        NonAscii non_ascii = NonAscii::Kept);

// Two-space indentation, keys in ascending byte order, no trailing line feed.
std::string to_pretty_sorted_text(const Json& value);

// The same value with every object's members in ascending byte order of their keys.
Json with_sorted_keys(Json value);

// The JSON reader's descriptions of a value of the wrong kind, as the page sees them inside
// error texts ("invalid type: integer `5`, expected a string").
// `quote_text` writes a string value; the page's texts use its JSON form.
std::string describe_unexpected(const Json& value,
                                std::string (*quote_text)(std::string_view) = nullptr);
std::string invalid_type(const Json& value, std::string_view expected);

}  // namespace corvane
