// Where the rules of a validation come from: an array literal, a variable assigned in the same
// method (with the entries added to it afterwards), `array_merge` of such pieces, `+`, spreads,
// the branches of `?:` and `match`, and the methods, properties and constants of the class and
// of the classes it inherits from, other classes' rules included. Keys combine as PHP combines
// them.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/method_conditions.hpp"
#include "commands/scanner/php_classes.hpp"
#include "commands/scanner/php_imports.hpp"
#include "commands/scanner/rules.hpp"

namespace corvane::scanner {

// How many expressions one reading of rules holds open inside one another, across every class
// it passes through: far past what an application writes, and low enough that a hostile text
// is given up on early, at a cost linear in its length.
inline constexpr int kMaxRulesNesting = 32;

// The rules nest deeper than the evaluator reads (kMaxRulesNesting expressions, or more
// classes than a lookup passes through): the route they belong to is given no fields.
class RulesTooDeep : public std::runtime_error {
 public:
  RulesTooDeep() : std::runtime_error("its validation rules nest too deep to be read") {}
};

// A piece of PHP code twice, at the same positions: with its comments blanked, and with the
// insides of its strings blanked too.
struct PhpCode {
  std::string_view code;
  std::string_view bare;
};

// The part of `source` that `piece` (a view into its code) covers.
PhpCode code_of(const PhpSource& source, std::string_view piece);

// The functions the application declares in its helper files, read on first use.
class HelperFunctions {
 public:
  virtual ~HelperFunctions() = default;
  // The declaration of the function `name` (any case), nothing when no helper file declares it.
  virtual std::optional<FoundMethod> helper_function(std::string_view name) = 0;
};

// What the names of the code stand for.
struct RulesScope {
  ProjectClasses* classes = nullptr;    // no other class is read without it
  const PhpImports* imports = nullptr;  // of the file the code stands in
  std::string self_class;               // the class the code is declared in, or empty
  std::string this_class;               // the class `$this` and `static` stand for
  ClassMember self;                     // that declaration, when the caller holds it
  // The method of the request the rules are read for: a condition on it is decided by it.
  // Without it, every condition is undecided.
  RequestMethod* request = nullptr;
  HelperFunctions* functions = nullptr;  // a call of a plain function reads its returns
};

// The full name of a class as the code writes it: `self`, `static` and `parent` included.
std::string class_named(const RulesScope& scope, std::string_view written);

// The rules the expression at `at` of `text` stands for, in the order of their keys. A variable
// is read from what the code assigns to it before `at`; an expression of another kind gives
// nothing. Throws RulesTooDeep past the bounds.
std::vector<RuleEntry> rules_at(const RulesScope& scope, PhpCode text, std::size_t at);

// The rules a method body returns: each `return` (but those of the closures inside it) is one
// alternative, as the branches of `?:` are. Throws RulesTooDeep past the bounds.
std::vector<RuleEntry> returned_rules(const RulesScope& scope, PhpCode body);

}  // namespace corvane::scanner
