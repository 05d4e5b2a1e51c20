// Response bodies to text: the charset of the Content-Type looked up among the Encoding
// Standard's labels (UTF-8 otherwise), a byte-order mark winning, bad bytes as U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::mcp {

// The encoding an Encoding Standard label names (its canonical name), or nothing.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value that parses as a media type.
std::optional<std::string> charset_parameter(std::string_view content_type);

std::string decode_body(std::string_view bytes, const std::optional<std::string>& content_type);

}  // namespace corvane::mcp
