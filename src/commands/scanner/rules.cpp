/*
 * Reads validation rules from PHP text, using the lexer helpers of php_text and the item readers
 * of rule_items. It always passes no ItemNames, so class constants and enum cases stay unknown
 * here. Comments are blanked before reading, so commented-out entries and calls are not seen.
 */
#include "commands/scanner/rules.hpp"

#include "commands/scanner/php_text.hpp"
#include "commands/scanner/rule_items.hpp"

namespace corvane::scanner {

bool rules_require(std::string_view rule_text) {
  bool required = false;
  std::size_t start = 0;
  // `<=` lets the piece after the last bar be read. Empty text is one empty rule and answers
  // false.
  while (start <= rule_text.size()) {
    std::size_t bar = rule_text.find('|', start);
    if (bar == std::string_view::npos) bar = rule_text.size();
    std::string_view rule = rule_text.substr(start, bar - start);
    while (!rule.empty() && (rule.front() == ' ' || rule.front() == '\t')) rule.remove_prefix(1);
    while (!rule.empty() && (rule.back() == ' ' || rule.back() == '\t')) rule.remove_suffix(1);
    // `sometimes` anywhere wins: "required|sometimes" answers false, while " required | max:5"
    // answers true after trimming. `required_if:a,1` matches neither rule.
    if (rule == "sometimes") return false;
    if (rule == "required") required = true;
    start = bar + 1;
  }
  return required;
}

std::vector<RuleEntry> parse_rules_array(std::string_view source) {
  // A commented-out entry is none, and a comment after a value is not part of its rules.
  const std::string code = blank_php_comments(source);
  return read_rule_items(code, 0, code.size(), nullptr);
}

std::optional<RuleEntry> parse_rules_item(std::string_view code) {
  return read_rule_item(code, 0, code.size(), nullptr);
}

namespace {

// The names of a `->sometimes` call's first argument: a string, or an array of strings.
std::vector<std::string> sometimes_names(std::string_view code, std::size_t begin,
                                         std::size_t end) {
  std::vector<std::string> names;
  const auto tokens = php_code_lexemes(code, begin, end);
  if (tokens.empty()) return names;
  // A first argument that is not an array literal is read as one string, e.g. `'email'`; an empty
  // string names nothing.
  if (tokens.front().in(code) != "[") {
    if (auto name = string_value_of(code, begin, end, nullptr); name && !name->empty()) {
      names.push_back(std::move(*name));
    }
    return names;
  }
  std::size_t item = tokens.front().end;
  // Without a `]` as the last token, the items run to the end of the argument.
  const std::size_t close = tokens.back().in(code) == "]" ? tokens.back().begin : end;
  while (item < close) {
    const std::size_t item_end = std::min(find_item_end(code, item), close);
    if (auto name = string_value_of(code, item, item_end, nullptr); name && !name->empty()) {
      names.push_back(std::move(*name));
    }
    if (item_end >= close) break;
    item = item_end + 1;
  }
  return names;
}

}  // namespace

std::vector<ConditionalRule> parse_sometimes_calls(std::string_view source) {
  // Text without the word anywhere skips the blanking and the lexing.
  if (source.find("sometimes") == std::string_view::npos) return {};
  const std::string blanked = blank_php_comments(source);
  const std::string_view code = blanked;
  std::vector<ConditionalRule> calls;
  std::size_t at = 0;
  while (at < code.size()) {
    const PhpLexeme arrow = php_lexeme_at(code, at);
    at = arrow.end;
    if (arrow.kind != PhpLexemeKind::Operator || arrow.in(code) != "->") continue;
    const std::size_t name_at = skip_php_blanks(code, at);
    if (name_at >= code.size()) break;
    const PhpLexeme name = php_lexeme_at(code, name_at);
    // Only `->sometimes` counts; `::sometimes` or a bare `sometimes(` is passed over.
    if (name.kind != PhpLexemeKind::Name || name.in(code) != "sometimes") continue;
    const std::size_t open = skip_php_blanks(code, name.end);
    if (open >= code.size() || code[open] != '(') continue;
    const std::size_t first_end = find_item_end(code, open + 1);
    // A call with a single argument has no rules and is skipped.
    if (first_end >= code.size() || code[first_end] != ',') continue;
    const std::size_t second_end = find_item_end(code, first_end + 1);
    ConditionalRule rule;
    rule.names = sometimes_names(code, open + 1, first_end);
    rule.rule_text = rule_text_of(code, first_end + 1, second_end, nullptr);
    if (!rule.names.empty()) calls.push_back(std::move(rule));
    // Scanning resumes inside the arguments, so a `->sometimes` call nested there, such as in a
    // closure passed as a later argument, is found too.
    at = open + 1;
  }
  return calls;
}

}  // namespace corvane::scanner
