#include "commands/scanner/php_methods.hpp"

#include "commands/scanner/php_text.hpp"

namespace corvane::scanner {

namespace {

// The head of a declaration up to its "(": group 1 is the name. Two heads never overlap, so
// the successive matches are all the declarations.
const LazyRegex RE_FUNCTION_HEAD{"RE_FUNCTION_HEAD", R"(function\s+(\w+)\s*\()"};
// What follows the "(" of a declaration with a type-hinted form request; group 1 is its name.
const LazyRegex RE_HINT_AFTER_PAREN{"RE_HINT_AFTER_PAREN", R"(^[^)]*?(\w+Request)\s+\$\w+)"};
// What follows the "(" of a declaration up to the "{" that opens its body.
const LazyRegex RE_BODY_AFTER_PAREN{"RE_BODY_AFTER_PAREN", R"(^[^)]*\)\s*(?::\s*\w+)?\s*\{)"};
const LazyRegex RE_WORD_NAME{"RE_WORD_NAME", R"(^\w+$)"};

const std::vector<std::size_t>* openings_of(const MethodIndex& index, std::string_view method) {
  const auto found = index.openings.find(method);
  return found == index.openings.end() ? nullptr : &found->second;
}

}  // namespace

std::optional<std::string_view> method_body(const Regex& head, std::string_view text) {
  const auto match = head.find(text);
  if (!match) return std::nullopt;
  return match_php_brace(text, match->end);
}

MethodIndex index_methods(std::string_view text) {
  MethodIndex index;
  for (const auto& match : RE_FUNCTION_HEAD->find_all(text)) {
    index.openings[std::string(match.group(1))].push_back(match.end);
  }
  return index;
}

bool is_word_name(std::string_view name) {
  return RE_WORD_NAME->is_match(name);
}

std::optional<std::string_view> indexed_form_request_hint(const MethodIndex& index,
                                                          std::string_view text,
                                                          std::string_view method) {
  const auto* openings = openings_of(index, method);
  if (!openings) return std::nullopt;
  for (const std::size_t opening : *openings) {
    if (const auto match = RE_HINT_AFTER_PAREN->find(text.substr(opening))) return match->group(1);
  }
  return std::nullopt;
}

std::optional<std::string_view> indexed_method_body(const MethodIndex& index, std::string_view text,
                                                    std::string_view method) {
  const auto* openings = openings_of(index, method);
  if (!openings) return std::nullopt;
  for (const std::size_t opening : *openings) {
    if (const auto match = RE_BODY_AFTER_PAREN->find(text.substr(opening))) {
      return match_php_brace(text, opening + match->end);
    }
  }
  return std::nullopt;
}

}  // namespace corvane::scanner
