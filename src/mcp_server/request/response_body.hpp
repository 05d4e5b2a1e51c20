// The body part of a send_request answer: the text decoded and cut to the answer limit, parsed
// as JSON where it is JSON; a body whose type is never text is described, never decoded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace corvane::mcp {

struct AnsweredBody {
  Json body;
  std::size_t size_bytes = 0;
  bool truncated = false;
};

// Whether a Content-Type names a type whose bodies are never text: images, audio, video, fonts
// and application/octet-stream (an SVG image, which is XML, is text).
bool is_not_text_type(const std::optional<std::string>& content_type);

// "This response is not text (image/png, 2.0 KB) and is not shown.", as the window words it.
std::string not_text_note(const std::optional<std::string>& content_type, std::size_t bytes);

AnsweredBody answer_body(std::string_view bytes, const std::optional<std::string>& content_type);

}  // namespace corvane::mcp
