#include "commands/scanner/rules.hpp"

#include <optional>

#include "commands/scanner/patterns.hpp"
#include "commands/scanner/php_text.hpp"
#include "support/utf8.hpp"

namespace corvane::scanner {

namespace {

std::string_view strip_all(std::string_view text, char leading, char trailing) {
  while (!text.empty() && text.front() == leading) text.remove_prefix(1);
  while (!text.empty() && text.back() == trailing) text.remove_suffix(1);
  return text;
}

std::string unquote(std::string_view text) {
  return std::string(strip_all(strip_all(text, '\'', '\''), '"', '"'));
}

// Every quoted string inside the list, joined with "|".
std::string array_rule_text(std::string_view text) {
  const std::string_view inside = strip_all(text, '[', ']');
  std::string joined;
  for (const auto& match : RE_ARRAY_RULE->find_all(inside)) {
    if (!joined.empty()) joined += '|';
    joined += match.group(1);
  }
  return joined;
}

std::vector<std::string> quoted_names(std::string_view list) {
  std::vector<std::string> names;
  for (const auto& match : RE_ARRAY_RULE->find_all(strip_all(list, '[', ']'))) {
    names.emplace_back(match.group(1));
  }
  return names;
}

}  // namespace

std::vector<RuleEntry> parse_rules_array(std::string_view text) {
  std::vector<RuleEntry> entries;
  std::optional<ArrayEnds> array_ends;  // made for the first array that spans lines
  for (const auto& match : RE_VALIDATION_ENTRY->find_all(text)) {
    std::string value = trim_unicode(match.group(2));
    while (!value.empty() && value.back() == ',') value.pop_back();
    value = trim_unicode(value);

    RuleEntry entry{std::string(match.group(1)), {}};
    if (!value.empty() && value.front() == '[') {
      std::string array = value;
      if (value.find(']') == std::string::npos) {
        // The array goes on below this line: take it up to its closing bracket.
        if (!array_ends) array_ends.emplace(text);
        if (const auto close = array_ends->find_end(match.end)) {
          array += text.substr(match.end, *close + 1);
        }
      }
      entry.rule_text = array_rule_text(array);
    } else {
      entry.rule_text = unquote(value);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<ConditionalRule> parse_sometimes_calls(std::string_view text) {
  std::vector<ConditionalRule> calls;
  for (const auto& match : RE_SOMETIMES_CALL->find_all(text)) {
    const std::string names_text = trim_unicode(match.group(1));
    const std::string rules_text = trim_unicode(match.group(2));
    ConditionalRule rule;
    if (!names_text.empty() && names_text.front() == '[') {
      rule.names = quoted_names(names_text);
    } else {
      rule.names.push_back(unquote(names_text));
    }
    rule.rule_text = (!rules_text.empty() && rules_text.front() == '[')
                         ? array_rule_text(rules_text)
                         : unquote(rules_text);
    calls.push_back(std::move(rule));
  }
  return calls;
}

}  // namespace corvane::scanner
