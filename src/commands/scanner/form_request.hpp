// Form requests: the full class name behind a type hint, and the fields of its `rules()` and
// `withValidator()`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/route_records.hpp"
#include "support/result.hpp"

namespace corvane::scanner {

// The `use` line importing `short_name` in `text`, else the default requests namespace.
std::string resolve_form_request_class(std::string_view text, std::string_view short_name);

// The "validated" and "implied" fields of `rules()`, then the "conditional" ones of
// `withValidator()`; fails only with a pattern engine's text.
Result<std::vector<BodyField>> extract_form_request_rules(std::string_view text);

}  // namespace corvane::scanner
