// Finding a function's body by the pattern of its head, and the functions of one file found
// once and looked up by name.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/regex.hpp"

namespace corvane::scanner {

// The body after the first match of `head` (a pattern ending with the opening "{"), up to its
// matching "}"; nothing when the head or the closing brace is missing.
std::optional<std::string_view> method_body(const Regex& head, std::string_view text);

// Where each `function NAME(` of a text stands: for every name, in text order, the position
// just past the "(". A file with many actions is then searched once, not once per action.
struct MethodIndex {
  std::map<std::string, std::vector<std::size_t>, std::less<>> openings;
};

MethodIndex index_methods(std::string_view text);

// The name is made of word characters only: only such names are looked up in an index; any
// other name is searched with a pattern of its own.
bool is_word_name(std::string_view name);

// The short name of the form request type-hinted in the parameters of the first declaration of
// `method` that has one, as `function\s+NAME\s*\([^)]*?(\w+Request)\s+\$\w+` finds it.
std::optional<std::string_view> indexed_form_request_hint(const MethodIndex& index,
                                                          std::string_view text,
                                                          std::string_view method);

// The body of the first declaration of `method` whose head reads as
// `function\s+NAME\s*\([^)]*\)\s*(?::\s*\w+)?\s*\{`, up to its matching "}".
std::optional<std::string_view> indexed_method_body(const MethodIndex& index, std::string_view text,
                                                    std::string_view method);

}  // namespace corvane::scanner
