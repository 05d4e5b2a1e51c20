// The items of a rules array read from the lexical step's tokens: a key is a string the code
// builds (literals, concatenations, class constants, backed enum values), a rule text the
// value's string, the items of a rule array, or the expression as written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands/scanner/rules.hpp"

namespace corvane::scanner {

// What names in an item stand for, as the evaluator around the item knows them.
class ItemNames {
 public:
  virtual ~ItemNames() = default;
  // The string of the constant `written::name` (the class as the code writes it).
  virtual std::optional<std::string> constant(std::string_view written, std::string_view name) = 0;
  // The value of the backed enum case `written::name`.
  virtual std::optional<std::string> enum_value(std::string_view written,
                                                std::string_view name) = 0;
};

// The string the expression in [begin, end) of `code` builds: string literals, whole numbers,
// constants and enum values joined by `.`; nothing when any part of it is unknown.
std::optional<std::string> string_value_of(std::string_view code, std::size_t begin,
                                           std::size_t end, ItemNames* names);

// The rule text of the value in [begin, end): its string, else for a rule array its items in
// order joined with "|" (each a string, else its source text with blanks collapsed), else
// the expression as written, blanks collapsed.
std::string rule_text_of(std::string_view code, std::size_t begin, std::size_t end,
                         ItemNames* names);

// One `key => value` item in [begin, end) of `code` (comments blanked): nothing when it has no
// key, when the key's value is unknown, or when the key is the wildcard alone.
std::optional<RuleEntry> read_rule_item(std::string_view code, std::size_t begin, std::size_t end,
                                        ItemNames* names);

// The entries of a whole rules array's inside, item by item, repeats kept.
std::vector<RuleEntry> read_rule_items(std::string_view code, std::size_t begin, std::size_t end,
                                       ItemNames* names);

// The source text of [begin, end) with every run of blanks outside strings made one space.
std::string collapsed_source(std::string_view code, std::size_t begin, std::size_t end);

}  // namespace corvane::scanner
