/*
 * ASCII case mapping, comparison, trimming and hex digit values, one byte at a time. Bytes outside
 * A–Z and a–z, including every byte of a multibyte UTF-8 sequence, pass through unchanged.
 */
#include "support/ascii.hpp"

namespace corvane {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  // Each byte maps to exactly one byte, so texts of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_ascii_blank(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // For "  ab \n", first is 2 and the last non-blank byte is 3, so the length is 2 and the result
  // is "ab". Empty or all-blank text returns an empty view at the line above.
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace corvane
