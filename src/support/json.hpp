// The JSON types of the native side. Records keep their field order (ordered_json);
// documents whose keys must be ascending use the sorted form.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// Deeper text is refused while it is read: copying, writing or freeing such a value recurses.
inline constexpr std::size_t kMaxJsonNesting = 128;

// Reads one JSON text without throwing. Answers nothing for text that is not JSON, holds a
// number out of range (1e400) or nests arrays and objects deeper than `max_nesting`.
std::optional<Json> parse_json_bounded(std::string_view text,
                                       std::size_t max_nesting = kMaxJsonNesting);

// Two-space indentation, keys in ascending byte order, no trailing line feed.
std::string to_pretty_sorted_text(const Json& value);

// The JSON reader's descriptions of a value of the wrong kind, as the page sees them inside
// error texts ("invalid type: integer `5`, expected a string").
// `quote_text` writes a string value; the page's texts use its JSON form.
std::string describe_unexpected(const Json& value,
                                std::string (*quote_text)(std::string_view) = nullptr);
std::string invalid_type(const Json& value, std::string_view expected);

}  // namespace corvane
