/*
 * Checks header names and values before they are sent, and finds or removes headers by name
 * without regard to ASCII letter case.
 */
#include "http/request.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace corvane::http {

// Each byte must be an ASCII letter, a digit or one of the listed marks, so "X-Id" passes and "X
// Id" fails; an empty name fails.
bool is_header_token(std::string_view text) {
  if (text.empty()) return false;
  constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return std::all_of(text.begin(), text.end(), [&](char c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alnum || kExtra.find(c) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view value) {
  // The three-byte view keeps the NUL in the set; a plain literal would end just before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return ascii_iequal(header.first, name); });
}

void drop_headers(HeaderList& headers, const std::vector<std::string_view>& names) {
  // Removes every entry whose name matches any listed name, and the remaining entries keep their
  // order.
  std::erase_if(headers, [&](const auto& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return ascii_iequal(header.first, name); });
  });
}

}  // namespace corvane::http
