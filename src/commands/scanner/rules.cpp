#include "commands/scanner/rules.hpp"

#include <optional>

#include "commands/scanner/patterns.hpp"
#include "commands/scanner/php_text.hpp"
#include "support/utf8.hpp"

namespace corvane::scanner {

namespace {

// What begins an entry: a quoted key and `=>`.
const LazyRegex RE_ENTRY_START{"RE_ENTRY_START", R"(^\s*['"][^'"\s$][^'"$]*['"]\s*=>)"};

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

// The value as written on its line: trimmed, without the commas that end it.
std::string trimmed_value(std::string_view line) {
  std::string value = trim_unicode(line);
  while (!value.empty() && value.back() == ',') value.pop_back();
  return trim_unicode(value);
}

// The comma of `line` after which another `'key' =>` begins, outside strings and brackets.
std::size_t next_entry_comma(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = find_item_end(line, at);
    if (end >= line.size()) return std::string_view::npos;
    if (line[end] != ',') return std::string_view::npos;
    if (RE_ENTRY_START->is_match(line.substr(end + 1))) return end;
    at = end + 1;
  }
  return std::string_view::npos;
}

}  // namespace

namespace {

// The entries of a text whose comments are blanked, from `from` on; `only_first` stops after
// one. Array values end where `array_end(start)` says, `start` being just past their "[".
template <class ArrayEnd>
std::vector<RuleEntry> read_entries(std::string_view text, bool only_first, ArrayEnd array_end) {
  std::vector<RuleEntry> entries;
  std::size_t from = 0;
  while (const auto match = RE_VALIDATION_ENTRY->find(text, from)) {
    const std::string_view line = match->group(2);
    const std::size_t line_start = static_cast<std::size_t>(line.data() - text.data());
    from = match->end;

    RuleEntry entry{std::string(match->group(1)), {}};
    const std::size_t value_start = text.find_first_not_of(" \t\r\n", line_start);
    if (value_start < match->end && text[value_start] == '[') {
      // An array ends at its own closing bracket, on this line or a later one; the keys inside
      // it belong to it, not to this rules array.
      if (const auto close = array_end(value_start + 1)) {
        const std::size_t end = value_start + 1 + *close;
        entry.rule_text = array_rule_text(text.substr(value_start, end + 1 - value_start));
        from = end + 1;
      } else {
        entry.rule_text = array_rule_text(trimmed_value(line));
      }
    } else {
      // Another entry may follow on the same line: the value ends before it.
      const std::size_t split = next_entry_comma(line);
      if (split != std::string_view::npos) from = line_start + split + 1;
      entry.rule_text = unquote(trimmed_value(line.substr(0, split)));
    }
    entries.push_back(std::move(entry));
    if (only_first) break;
  }
  return entries;
}

}  // namespace

std::vector<RuleEntry> parse_rules_array(std::string_view source) {
  // A commented-out entry is none, and a comment after a value is not part of its rules.
  const std::string code = blank_php_comments(source);
  const std::string_view text = code;
  std::optional<ArrayEnds> array_ends;  // made for the first array value
  return read_entries(text, false, [&](std::size_t start) {
    if (!array_ends) array_ends.emplace(text);
    return array_ends->find_end(start);
  });
}

std::optional<RuleEntry> parse_rules_item(std::string_view code) {
  auto entries = read_entries(
      code, true, [&](std::size_t start) { return find_php_expression_end(code.substr(start)); });
  if (entries.empty()) return std::nullopt;
  return std::move(entries.front());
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
