#include "commands/scanner/form_request.hpp"

#include <fmt/format.h>

#include "commands/scanner/body_fields.hpp"
#include "commands/scanner/patterns.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/php_text.hpp"
#include "support/regex.hpp"

namespace corvane::scanner {

namespace {

// A `use` line; group 1 is the imported name.
const LazyRegex RE_USE_LINE{"RE_USE_LINE", R"(use\s+([\w\\]+)\s*;)"};

// The array literal that `rules()` returns, looked for inside the body of `rules()` only: the
// pattern alone would run on into a later method when `rules()` returns a variable.
std::optional<std::string_view> returned_rules_array(std::string_view text) {
  const auto match = RE_RULES_METHOD->find(text);
  if (!match) return std::nullopt;
  const std::size_t head_end = text.find(')', match->start);
  const std::size_t open = text.find('{', head_end);
  // A declaration without a body (an abstract method) has no array of its own.
  if (open == std::string_view::npos ||
      text.substr(head_end, open - head_end).find(';') != std::string_view::npos) {
    return std::nullopt;
  }
  const auto body = match_php_brace(text, open + 1);
  if (!body) return std::nullopt;
  const std::size_t body_end = open + 1 + body->size();
  if (match->end > body_end) return std::nullopt;
  return match->group(1);
}

Result<std::vector<BodyField>> rules_from_returned_variable(std::string_view text) {
  std::vector<BodyField> none;
  const auto head = TRY(compile_regex(R"(function\s+rules\s*\(\s*\)\s*(?::\s*\w+)?\s*\{)"));
  const auto body = method_body(head, text);
  if (!body) return none;
  const auto returned = TRY(compile_regex(R"(return\s+\$(\w+)\s*;)"));
  const auto variable = returned.find(*body);
  if (!variable) return none;
  const auto assigned =
      TRY(compile_regex(fmt::format(R"(\${}\s*=\s*\[)", quote_regex(variable->group(1)))));
  const auto assignment = assigned.find(*body);
  if (!assignment) return none;
  const std::string_view after = body->substr(assignment->end);
  const auto close = find_php_expression_end(after);
  if (!close) return none;
  return build_body_fields(after.substr(0, *close));
}

}  // namespace

std::string resolve_form_request_class(std::string_view text, std::string_view short_name) {
  if (is_word_name(short_name)) {
    // Every `use` line is read with one fixed pattern and its name compared: a pattern with the
    // name spliced in would be compiled afresh for each form request of a scan. For a name of
    // word characters both find the same first import, as the imported name is then the whole
    // run of name characters after `use`.
    const std::string suffix = fmt::format("\\{}", short_name);
    std::size_t from = 0;
    while (const auto match = RE_USE_LINE->find(text, from)) {
      const std::string_view name = match->group(1);
      if (name.size() > suffix.size() && name.ends_with(suffix)) return std::string(name);
      from = match->end;
    }
  } else if (auto pattern = compile_regex(
                 fmt::format(R"(use\s+([\w\\]+\\{})\s*;)", quote_regex(short_name)))) {
    if (const auto match = pattern->find(text)) return std::string(match->group(1));
  }
  return fmt::format("App\\Http\\Requests\\{}", short_name);
}

Result<std::vector<BodyField>> extract_form_request_rules(std::string_view text) {
  std::vector<BodyField> fields;
  if (const auto array = returned_rules_array(text)) fields = build_body_fields(*array);
  if (fields.empty()) {
    auto from_variable = rules_from_returned_variable(text);
    if (!from_variable) return from_variable;
    fields = std::move(from_variable).value();
  }
  if (auto head = compile_regex(R"(function\s+withValidator\s*\([^)]*\)\s*(?::\s*\w+)?\s*\{)")) {
    if (const auto body = method_body(*head, text)) {
      auto conditional = collect_conditional_fields(*body, fields);
      for (auto& field : conditional) fields.push_back(std::move(field));
    }
  }
  return fields;
}

}  // namespace corvane::scanner
