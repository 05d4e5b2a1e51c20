// Form requests: the full class name behind a type hint, and the fields of its `rules()` and
// `withValidator()`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/method_conditions.hpp"
#include "commands/scanner/php_classes.hpp"
#include "commands/scanner/php_imports.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/route_records.hpp"
#include "commands/scanner/rules_sources.hpp"
#include "support/result.hpp"

namespace corvane::scanner {

// The class a form-request type hint names: the file's import of it (plain, aliased or with a
// leading backslash), a fully qualified name as written, else the default requests namespace.
std::string resolve_form_request_class(const PhpImports& imports, std::string_view short_name);
std::string resolve_form_request_class(std::string_view text, std::string_view short_name);

// The "validated" and "implied" fields of what `rules()` returns (an array, a variable built in
// `rules()`, `array_merge` of such, or what other methods, properties and constants hold), then
// the "conditional" ones of `withValidator()`. Both methods may come from a trait or a parent;
// without `classes` only the file's own declarations are read.
// `request` is the method the request is read for, `functions` the application's helper
// functions (see RulesScope).
std::vector<BodyField> form_request_fields(ProjectClasses* classes, const ClassFile& file,
                                           const PhpClass* declared,
                                           RequestMethod* request = nullptr,
                                           HelperFunctions* functions = nullptr);
// The same for a file's text alone, its first class taken as the request; rules nested past
// the evaluator's bounds are an error. (`form_request_fields` throws RulesTooDeep for them.)
Result<std::vector<BodyField>> extract_form_request_rules(std::string_view text);

}  // namespace corvane::scanner
