/*
 * Finds where the validation rules begin in a PHP method or function body, as offsets into it.
 * Framework calls are found by pattern: validate, the validator helper, Validator::make, and
 * validate or validateWithBag called on request variables. ValidationWrappers then adds calls of
 * wrappers, meaning helper functions or class methods that pass one of their own parameters on as
 * rules. Working out whether a callee is a wrapper goes through rules_parameter and back into
 * rules_positions. The depth_ counter and the caches (functions_, methods_, declared_) are shared
 * across that recursion, and each cache is filled before its entries are computed.
 */
#include "commands/scanner/validation_calls.hpp"

#include <algorithm>
#include <cctype>

#include "commands/scanner/helper_includes.hpp"
#include "commands/scanner/patterns.hpp"
#include "commands/scanner/php_text.hpp"
#include "commands/scanner/request_classes.hpp"
#include "support/ascii.hpp"

namespace corvane::scanner {

namespace {

// Wrappers that call wrappers are followed this far.
constexpr int kWrapperDepth = 3;

// A declaration at `opening` is a method of a class the file declares, not a function of the
// file itself.
bool inside_a_class(const ClassFile& file, std::size_t opening) {
  // Both bounds are strict, so an opening exactly at a class body's edge counts as outside it.
  return std::any_of(file.classes.begin(), file.classes.end(), [&](const PhpClass& declared) {
    return opening > declared.body_begin && opening < declared.body_end;
  });
}

// Where the argument after `skip` others begins, counted from just past a call's "(".
std::optional<std::size_t> argument_at(std::string_view code, std::size_t start, std::size_t skip) {
  // For `make($data, $rules)` with skip 1, the first item ends at the comma and the position just
  // after it is returned. If an item ends in anything but a comma, such as ")" when there are too
  // few arguments, nothing is returned. With skip 0 the result is start itself.
  std::size_t at = start;
  for (std::size_t i = 0; i < skip; ++i) {
    const std::size_t end = find_item_end(code, at);
    if (end >= code.size() || code[end] != ',') return std::nullopt;
    at = end + 1;
  }
  return at;
}

// The variable that the argument at `at` is, alone; empty when it is anything else.
std::string_view plain_variable(std::string_view code, std::size_t at) {
  // Gives "$rules" for ` $rules)`, but nothing for `$rules['x']` or `$a . $b`, and nothing for a
  // lone "$".
  at = skip_php_blanks(code, at);
  if (at >= code.size() || code[at] != '$') return {};
  std::size_t end = at + 1;
  while (end < code.size() && is_php_name_byte(code[end])) ++end;
  const std::size_t next = skip_php_blanks(code, end);
  if (end == at + 1 || next >= code.size() || (code[next] != ',' && code[next] != ')')) return {};
  return code.substr(at, end - at);
}

// The word at `at` is called as a function of its own: not a method (`->`, `::`), not part of
// a longer name or a variable, not a declaration.
bool is_plain_call_at(std::string_view bare, std::size_t at) {
  // Gives false for `$x->check(`, `Foo::check(`, `$check(` and `function check(`. The keyword must
  // sit directly before the blanks that come before the name.
  if (at > 0 && (is_php_name_byte(bare[at - 1]) || bare[at - 1] == '$')) return false;
  std::size_t before = at;
  while (before > 0 && std::isspace(static_cast<unsigned char>(bare[before - 1]))) --before;
  if (before > 0 && (bare[before - 1] == '>' || bare[before - 1] == ':')) return false;
  return !(before >= 8 && is_php_keyword_at(bare, before - 8, "function"));
}

// `$name->validate(` and `$name->validateWithBag(` of each request variable: where their rules
// begin.
void add_request_variable_calls(PhpCode body, const std::vector<std::string>& requests,
                                std::vector<std::size_t>& positions) {
  // Names are searched in bare so that mentions inside strings do not count; the rules position
  // itself is taken from code, which holds the same offsets.
  const std::string_view bare = body.bare;
  for (const auto& name : requests) {
    for (std::size_t at = bare.find(name); at != std::string_view::npos;
         at = bare.find(name, at + name.size())) {
      const std::size_t end = at + name.size();
      if (end < bare.size() && is_php_name_byte(bare[end])) continue;
      if (at > 0 && bare[at - 1] == '$') continue;
      const std::size_t arrow = skip_php_blanks(bare, end);
      if (bare.compare(arrow, 2, "->") != 0) continue;
      const std::size_t method = skip_php_blanks(bare, arrow + 2);
      std::size_t method_end = method;
      while (method_end < bare.size() && is_php_name_byte(bare[method_end])) ++method_end;
      const std::string_view called = bare.substr(method, method_end - method);
      const std::size_t open = skip_php_blanks(bare, method_end);
      if (open >= bare.size() || bare[open] != '(') continue;
      if (called == "validate") {
        positions.push_back(open + 1);
      } else if (called == "validateWithBag") {
        // For validateWithBag the rules are the second argument, so one argument is skipped.
        if (const auto second = argument_at(body.code, open + 1, 1)) positions.push_back(*second);
      }
    }
  }
}

}  // namespace

// Gives true at the first `$name->validate…`, blanks around the arrow allowed, whose variable is
// neither $request nor $this. For example `$form->validate(` gives true and `$request ->
// validate(` does not. The search is for the substring, so validateWithBag matches too.
bool validates_through_another_variable(std::string_view text) {
  for (std::size_t at = text.find("validate"); at != std::string_view::npos;
       at = text.find("validate", at + 8)) {
    std::size_t before = at;
    while (before > 0 && std::isspace(static_cast<unsigned char>(text[before - 1]))) --before;
    if (before < 2 || text.compare(before - 2, 2, "->") != 0) continue;
    std::size_t end = before - 2;
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::size_t start = end;
    while (start > 0 && is_php_name_byte(text[start - 1])) --start;
    if (start == 0 || start == end || text[start - 1] != '$') continue;
    const std::string_view variable = text.substr(start - 1, end - start + 1);
    if (variable != "$request" && variable != "$this") return true;
  }
  return false;
}

std::vector<std::size_t> framework_rules_positions(PhpCode body,
                                                   const std::vector<std::string>& requests) {
  std::vector<std::size_t> positions;
  // The openings are found in the code alone: a call written inside a string is none.
  for (const LazyRegex* call : {&RE_VALIDATE_CALL, &RE_VALIDATE_HELPER}) {
    for (const auto& match : (*call)->find_all(body.bare)) positions.push_back(match.end);
  }
  // The rules are the second argument of `Validator::make(` and `validator(`.
  for (const auto& match : RE_VALIDATOR_MAKE->find_all(body.bare)) {
    if (const auto second = argument_at(body.code, match.end, 1)) positions.push_back(*second);
  }
  add_request_variable_calls(body, requests, positions);
  // Sorted and deduplicated, because the same opening can be found by more than one pattern.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

ValidationWrappers::ValidationWrappers(ProjectClasses& classes,
                                       std::vector<std::string> helper_files)
    : classes_(classes), helper_files_(std::move(helper_files)) {}

std::vector<std::size_t> ValidationWrappers::rules_positions(
    PhpCode body, const RulesScope& scope, const std::vector<std::string>& requests) {
  std::vector<std::size_t> positions = framework_rules_positions(body, requests);
  // Once kWrapperDepth wrapper lookups are nested through rules_parameter, only the framework
  // calls count, so a chain of wrappers deeper than that is not followed.
  if (depth_ >= kWrapperDepth) return positions;
  ++depth_;
  const auto add = [&](std::optional<std::size_t> at) {
    if (at && std::find(positions.begin(), positions.end(), *at) == positions.end()) {
      positions.push_back(*at);
    }
  };
  if (const auto& helpers = functions(); !helpers.empty()) {
    // PHP's function names ignore letter case.
    const std::string lowered = lower_ascii(body.bare);
    for (const auto& [name, parameter] : helpers) {
      for (std::size_t at = lowered.find(name); at != std::string::npos;
           at = lowered.find(name, at + name.size())) {
        const std::size_t end = at + name.size();
        if (end < lowered.size() && is_php_name_byte(lowered[end])) continue;
        if (!is_plain_call_at(lowered, at)) continue;
        const std::size_t open = skip_php_blanks(lowered, end);
        if (open >= lowered.size() || lowered[open] != '(') continue;
        add(argument_at(body.code, open + 1, parameter));
      }
    }
  }
  for (const auto& call : RE_METHOD_CALL->find_all(body.bare)) {
    // When the first group is empty, the class is the one the second group writes, resolved
    // through the scope (self, static and parent included); otherwise the call is on
    // scope.this_class.
    const std::string class_name =
        call.group(1).empty() ? class_named(scope, call.group(2)) : scope.this_class;
    if (class_name.empty()) continue;
    const std::string_view method = call.group(3);
    // A call on the class the scope's own declaration belongs to is looked up from that
    // declaration rather than by name.
    const bool own = scope.self.owner && ascii_iequal(class_name, scope.self.owner->name);
    const auto found =
        own ? classes_.find_method(scope.self, method) : classes_.find_method(class_name, method);
    if (!found || !found->source.body) continue;
    if (const auto parameter = method_rules_parameter(*found)) {
      add(argument_at(body.code, call.end, *parameter));
    }
  }
  // The positions add appends are unsorted but never duplicated, so sorting is enough here.
  --depth_;
  std::sort(positions.begin(), positions.end());
  return positions;
}

std::optional<FoundMethod> ValidationWrappers::helper_function(std::string_view name) {
  // Read once on first use; declared_ is set even when no helper file yields anything.
  if (!declared_) {
    declared_.emplace();
    for (const auto& path : helper_file_paths(classes_, helper_files_)) {
      const auto& file = classes_.file_at(path);
      if (!file) continue;
      const PhpSource& source = file->source;
      for (const auto& [declared_name, openings] : source.methods.openings) {
        for (const std::size_t opening : openings) {
          if (inside_a_class(*file, opening)) continue;
          // The first declaration PHP reads is the function; a later one would not load.
          if (declared_->contains(declared_name)) continue;
          if (const auto declared = find_method_within(source.methods, source.code, declared_name,
                                                       opening, opening)) {
            declared_->emplace(declared_name, FoundMethod{ClassMember{&*file, nullptr}, *declared});
          }
        }
      }
    }
  }
  // The query is lowercased to match the keys, so `Check`, `check` and `CHECK` all find the same
  // declaration.
  const auto found = declared_->find(lower_ascii(name));
  if (found == declared_->end()) return std::nullopt;
  return found->second;
}

const std::map<std::string, std::size_t, std::less<>>& ValidationWrappers::functions() {
  // While the map is being filled, a helper whose body calls another helper sees only the entries
  // added so far, and a call of itself sees nothing.
  if (functions_) return *functions_;
  // Set before the files are read: a helper that calls another finds the ones read so far.
  functions_.emplace();
  for (const auto& path : helper_file_paths(classes_, helper_files_)) {
    const auto& file = classes_.file_at(path);
    if (!file) continue;
    const PhpSource& source = file->source;
    for (const auto& [name, openings] : source.methods.openings) {
      for (const std::size_t opening : openings) {
        if (inside_a_class(*file, opening)) continue;
        const auto declared =
            find_method_within(source.methods, source.code, name, opening, opening);
        if (!declared) continue;
        RulesScope scope;
        scope.classes = &classes_;
        scope.imports = &source.imports;
        if (const auto parameter = rules_parameter(*declared, source, scope)) {
          // emplace keeps the first entry under a name, so a second declaration with the same name
          // does not replace it.
          functions_->emplace(name, *parameter);
        }
      }
    }
  }
  return *functions_;
}

std::optional<std::size_t> ValidationWrappers::method_rules_parameter(const FoundMethod& method) {
  const PhpSource& source = method.where.file->source;
  // The key is the file plus the offset of the parameter list in its code, which names one
  // declaration whatever class it was reached through.
  const auto key =
      std::pair{method.where.file,
                static_cast<std::size_t>(method.source.parameters.data() - source.code.data())};
  if (const auto known = methods_.find(key); known != methods_.end()) return known->second;
  // A method that reaches itself is no wrapper on the way.
  methods_.emplace(key, std::nullopt);
  RulesScope scope;
  scope.classes = &classes_;
  scope.imports = &source.imports;
  scope.self = method.where;
  // For a function outside any class, both self_class and this_class stay empty, so calls on the
  // current class are skipped.
  if (method.where.owner) scope.self_class = scope.this_class = method.where.owner->name;
  const auto parameter = rules_parameter(method.source, source, scope);
  methods_[key] = parameter;
  return parameter;
}

std::optional<std::size_t> ValidationWrappers::rules_parameter(const MethodSource& source,
                                                               const PhpSource& file,
                                                               const RulesScope& scope) {
  if (!source.body) return std::nullopt;
  std::vector<std::string_view> names;
  for (const auto& parameter : split_parameters(source.parameters)) {
    names.push_back(parameter.variable);
  }
  const PhpCode body = code_of(file, *source.body);
  // Request variables are looked for only when some variable other than $request or $this calls
  // validate.
  const auto requests = validates_through_another_variable(body.bare)
                            ? request_variables(classes_, source.parameters, file.imports)
                            : std::vector<std::string>();
  // The first rules position, in order, whose argument is one of the parameters gives that
  // parameter's index. For `function check($data, $rules) { return Validator::make($data, $rules);
  // }` the position after the comma holds "$rules", so the result is 1, and a call of check is
  // then read from its second argument.
  for (const std::size_t at : rules_positions(body, scope, requests)) {
    const std::string_view variable = plain_variable(body.code, at);
    if (variable.empty()) continue;
    const auto found = std::find(names.begin(), names.end(), variable);
    if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  }
  return std::nullopt;
}

}  // namespace corvane::scanner
