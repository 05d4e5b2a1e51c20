// Where a body passes rules to a validation: the framework's calls (`$request->validate`,
// `$this->validate`, `validate`, `Validator::make`, `validator`, `validateWithBag`) and the
// application's own wrappers of them, functions of its autoloaded helper files and methods of
// its classes whose body hands one of their parameters to such a call.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/scanner/php_classes.hpp"
#include "commands/scanner/rules_sources.hpp"

namespace corvane::scanner {

// The wrappers of one scan, each function and method looked at once.
class ValidationWrappers : public HelperFunctions {
 public:
  // `helper_files` are the autoloaded files that composer.json lists, relative to the project.
  ValidationWrappers(ProjectClasses& classes, std::vector<std::string> helper_files);

  // Where each rules argument of `body` begins, in text order, each place once; `requests` are
  // the variables that hold a request there.
  std::vector<std::size_t> rules_positions(PhpCode body, const RulesScope& scope,
                                           const std::vector<std::string>& requests = {});

  std::optional<FoundMethod> helper_function(std::string_view name) override;

 private:
  const std::map<std::string, std::size_t, std::less<>>& functions();
  std::optional<std::size_t> method_rules_parameter(const FoundMethod& method);
  std::optional<std::size_t> rules_parameter(const MethodSource& source, const PhpSource& file,
                                             const RulesScope& scope);

  ProjectClasses& classes_;
  std::vector<std::string> helper_files_;
  // Each helper function that validates with a parameter's rules, by its lower-case name, to
  // that parameter's place.
  std::optional<std::map<std::string, std::size_t, std::less<>>> functions_;
  // Every function the helper files declare, by its lower-case name, read on first use.
  std::optional<std::map<std::string, FoundMethod, std::less<>>> declared_;
  // Each method looked at, by its file and declaration, to the place of its rules parameter.
  std::map<std::pair<const ClassFile*, std::size_t>, std::optional<std::size_t>> methods_;
  int depth_ = 0;  // wrappers looked at inside one another
};

// Some `->validate...(` of `text` is called on a variable other than `$request` and `$this`:
// only then do the types of a body's parameters matter to its validation calls.
bool validates_through_another_variable(std::string_view text);

// Where the rules of the framework's validation calls in `body` begin, in text order: those of
// `$request` and `request()`, and those of each of the `requests` variables (parameters typed as
// a request, whatever their names).
std::vector<std::size_t> framework_rules_positions(PhpCode body,
                                                   const std::vector<std::string>& requests = {});

}  // namespace corvane::scanner
