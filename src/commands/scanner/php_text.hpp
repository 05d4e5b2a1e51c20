// Cutting pieces out of PHP source by counting brackets while stepping over strings and
// comments: method and closure bodies, rules arrays, and the rules argument of validator calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::scanner {

// `start` is just past an opening "{"; answers the text up to its matching "}" (exclusive).
std::optional<std::string_view> match_php_brace(std::string_view text, std::size_t start);

// `text` begins just past an opening "["; answers the position of its matching "]".
std::optional<std::size_t> find_php_expression_end(std::string_view text);

// The inside of the rules array of every `Validator::make(` and `validator(` call, in order.
std::vector<std::string_view> split_call_arguments(std::string_view text);

}  // namespace corvane::scanner
