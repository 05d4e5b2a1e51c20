// Finding a function's body by the pattern of its head.
#pragma once

#include <optional>
#include <string_view>

#include "support/regex.hpp"

namespace corvane::scanner {

// The body after the first match of `head` (a pattern ending with the opening "{"), up to its
// matching "}"; nothing when the head or the closing brace is missing.
std::optional<std::string_view> method_body(const Regex& head, std::string_view text);

}  // namespace corvane::scanner
