// Validation rules as written in PHP source: the entries of a rules array and the
// `->sometimes(...)` calls of a method body, uninterpreted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::scanner {

struct RuleEntry {
  std::string name;
  std::string rule_text;
  // The entry may be absent where the rules apply (it is added under a condition, or only some
  // branches give it): the field is then never required.
  bool optional = false;
  bool operator==(const RuleEntry&) const = default;
};

struct ConditionalRule {
  std::vector<std::string> names;
  std::string rule_text;
  bool operator==(const ConditionalRule&) const = default;
};

// `text` is the inside of one rules array; entries come in text order, repeats kept.
std::vector<RuleEntry> parse_rules_array(std::string_view text);

// The first entry of one item of a rules array, read the same way; `code` has its comments
// blanked already.
std::optional<RuleEntry> parse_rules_item(std::string_view code);

// The rule text requires its field: one of its rules is `required` itself, and none is
// `sometimes` (which validates a field only when it is present). `required_if:` and the other
// conditional forms require it only under a condition, so not here.
bool rules_require(std::string_view rule_text);

// Every `->sometimes(names, rules, ...)` call of `text`, in order.
std::vector<ConditionalRule> parse_sometimes_calls(std::string_view text);

}  // namespace corvane::scanner
