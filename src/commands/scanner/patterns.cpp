/*
 * Defines each pattern that the header declares, every one built from its own name and its
 * expression; all of them match PHP source text as written, with blanks allowed around `->`, `::`
 * and parentheses.
 */
#include "commands/scanner/patterns.hpp"

namespace corvane::scanner {

const LazyRegex RE_ROUTE_PARAMS{"RE_ROUTE_PARAMS", R"(\{(\w+)\??\})"};
// The `$this->validate` branch only matches once a comma follows the first argument, so the match
// ends exactly where the rules argument starts.
const LazyRegex RE_VALIDATE_CALL{
    "RE_VALIDATE_CALL",
    R"((?:(?:\$request|request\(\s*\))\s*->\s*validate\s*\(|\$this\s*->\s*validate\s*\(\s*(?:\$\w+|request\(\s*\))\s*,))"};
// The byte class before `validate` keeps `$x->validate(` (preceded by `>`) and names such as
// `revalidate(` from matching.
const LazyRegex RE_VALIDATE_HELPER{"RE_VALIDATE_HELPER", R"((?:^|[\s=(])validate\s*\()"};
const LazyRegex RE_VALIDATOR_MAKE{
    "RE_VALIDATOR_MAKE",
    R"((?:Validator::make|(?:^|[\s=(])validator|(?:\$request|request\(\s*\))\s*->\s*validateWithBag)\s*\()"};
// Group 2 takes namespace separators, so `App\Models\User::find(` gives group 2 `App\Models\User`
// and group 3 `find`.
const LazyRegex RE_METHOD_CALL{"RE_METHOD_CALL",
                               R"((?:(\$this)\s*->|([\w\\]+)\s*::)\s*(\w+)\s*\()"};
// Field names start with a word character and may hold dots and dashes:
// `$request->input('user.email')` gives group 1 `user.email`.
const LazyRegex RE_REQUEST_INPUT{
    "RE_REQUEST_INPUT", R"((?:\$request|request\(\))\s*->\s*input\s*\(\s*['"](\w[\w.-]*)['"])"};
const LazyRegex RE_REQUEST_GET{
    "RE_REQUEST_GET", R"((?:\$request|request\(\))\s*->\s*get\s*\(\s*['"](\w[\w.-]*)['"])"};
const LazyRegex RE_REQUEST_QUERY{
    "RE_REQUEST_QUERY", R"((?:\$request|request\(\))\s*->\s*query\s*\(\s*['"](\w[\w.-]*)['"])"};
const LazyRegex RE_REQUEST_ONLY_ARRAY{
    "RE_REQUEST_ONLY_ARRAY", R"((?:\$request|request\(\))\s*->\s*only\s*\(\s*\[([^\]]*)\]\s*\))"};
// Group 1 runs from the first quote to the last quote before the closing parenthesis.
const LazyRegex RE_REQUEST_ONLY_VARIADIC{
    "RE_REQUEST_ONLY_VARIADIC",
    R"((?:\$request|request\(\))\s*->\s*only\s*\(\s*(['"][^)]*['"])\s*\))"};
// The marker counts only inside the doc comment that ends right before the declaration, so a
// marked comment further up the file never reaches a later class.
const LazyRegex RE_CLASS_IGNORE{
    "RE_CLASS_IGNORE",
    R"(/\*\*(?:[^*]|\*+[^*/])*?@corvane-ignore(?:[^*]|\*+[^*/])*?\*+/\s*(?:#\[[\s\S]*?\]\s*)*(?:(?:abstract|final)\s+)?class\s+)"};

}  // namespace corvane::scanner
