#include "commands/scanner/php_methods.hpp"

#include "commands/scanner/php_text.hpp"

namespace corvane::scanner {

std::optional<std::string_view> method_body(const Regex& head, std::string_view text) {
  const auto match = head.find(text);
  if (!match) return std::nullopt;
  return match_php_brace(text, match->end);
}

}  // namespace corvane::scanner
