#include "mcp_server/unicode_text.hpp"

#include <fmt/format.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace corvane::mcp {

namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                                 UErrorCode*);

std::string map_case(std::string_view text, CaseFunction function) {
  std::string source = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  std::string out(source.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = function(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                                    source.data(), static_cast<int32_t>(source.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return source;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return source;
}

bool needs_unicode_escape(UChar32 c) {
  if (c == ' ') return false;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
  }
}

// Walks the characters of `text` (invalid bytes read as U+FFFD) and lets `escape` decide each.
template <class Escape>
std::string escape_each(std::string_view text, Escape escape) {
  const std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  std::string out;
  out.reserve(valid.size() + 2);
  int32_t at = 0;
  const auto length = static_cast<int32_t>(valid.size());
  while (at < length) {
    const int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(valid.data(), at, length, c);
    if (!escape(c, out))
      out.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
  }
  return out;
}

bool escape_common(UChar32 c, std::string& out) {
  switch (c) {
    case '\t':
      out += "\\t";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case 0:
      out += "\\0";
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  if (is_ascii(text)) return lower_ascii(text);
  return map_case(text, ucasemap_utf8ToLower);
}

std::string to_upper_full(std::string_view text) {
  if (is_ascii(text)) return upper_ascii(text);
  return map_case(text, ucasemap_utf8ToUpper);
}

std::string debug_text(std::string_view text) {
  std::string body = escape_each(text, [](UChar32 c, std::string& out) {
    if (escape_common(c, out)) return true;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      return true;
    }
    if (needs_unicode_escape(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
      return true;
    }
    return false;
  });
  return "\"" + body + "\"";
}

std::string debug_optional(const std::optional<std::string>& text) {
  if (!text) return "None";
  return "Some(" + debug_text(*text) + ")";
}

std::string escape_control_chars(std::string_view text) {
  return escape_each(text, [](UChar32 c, std::string& out) {
    if (escape_common(c, out)) return true;
    const auto type = u_charType(c);
    if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
      return true;
    }
    return false;
  });
}

}  // namespace corvane::mcp
