// Form requests: the full class name behind a type hint, and the fields of its `rules()` and
// `withValidator()`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/php_imports.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/route_records.hpp"
#include "support/result.hpp"

namespace corvane::scanner {

// The class a form-request type hint names: the file's import of it (plain, aliased or with a
// leading backslash), a fully qualified name as written, else the default requests namespace.
std::string resolve_form_request_class(const PhpImports& imports, std::string_view short_name);
std::string resolve_form_request_class(std::string_view text, std::string_view short_name);

// The "validated" and "implied" fields of what `rules()` returns (an array, a variable built in
// `rules()`, or `array_merge` of such), then the "conditional" ones of `withValidator()`.
Result<std::vector<BodyField>> extract_form_request_rules(std::string_view text);
Result<std::vector<BodyField>> extract_form_request_rules(const PhpSource& source);

// The class declares a `rules()` method of its own.
bool declares_rules_method(const PhpSource& source);

}  // namespace corvane::scanner
