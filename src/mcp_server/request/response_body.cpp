#include "mcp_server/request/response_body.hpp"

#include <fmt/format.h>

#include <array>

#include "mcp_server/json_text.hpp"
#include "mcp_server/request/charset.hpp"
#include "mcp_server/request/execute_request.hpp"

namespace corvane::mcp {

namespace {

// The type without its parameters, trimmed, in ASCII lower case.
std::string essence_of(std::string_view content_type) {
  std::string_view essence = content_type.substr(0, content_type.find(';'));
  while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) {
    essence.remove_prefix(1);
  }
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) {
    essence.remove_suffix(1);
  }
  std::string lower(essence);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string size_text(std::size_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1024 * 1024) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1024 * 1024));
}

}  // namespace

bool is_not_text_type(const std::optional<std::string>& content_type) {
  if (!content_type) return false;
  const std::string essence = essence_of(*content_type);
  // A structured-syntax suffix of a text format keeps the body text.
  if (ends_with(essence, "+xml") || ends_with(essence, "+json")) return false;
  constexpr std::array<std::string_view, 4> kNeverText = {"image/", "audio/", "video/", "font/"};
  for (auto prefix : kNeverText) {
    if (essence.starts_with(prefix)) return true;
  }
  return essence == "application/octet-stream";
}

std::string not_text_note(const std::optional<std::string>& content_type, std::size_t bytes) {
  const std::string essence = content_type ? essence_of(*content_type) : std::string();
  return fmt::format("This response is not text ({}, {}) and is not shown.",
                     essence.empty() ? "no content type" : essence, size_text(bytes));
}

AnsweredBody answer_body(std::string_view bytes, const std::optional<std::string>& content_type) {
  if (is_not_text_type(content_type)) {
    // Decoded, such bytes would be garbled text cut at the answer limit.
    return {Json(not_text_note(content_type, bytes.size())), bytes.size(), false};
  }
  const std::string text = decode_body(bytes, content_type);
  auto [cut, truncated] = truncate_body(text, kResponseBodyLimit);
  Json body = cut;
  if (auto parsed = parse_json_limited(cut)) body = std::move(*parsed);
  // The size is of the bytes received, as the window's badge counts it: a body in a one-byte
  // charset decodes to more UTF-8 bytes than came over the wire.
  return {std::move(body), bytes.size(), truncated};
}

}  // namespace corvane::mcp
