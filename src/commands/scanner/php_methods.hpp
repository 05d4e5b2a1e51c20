// The functions of one file found once and looked up by name: a declaration's parameter list
// and body, whatever its parameters, attributes and return type look like.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/php_imports.hpp"

namespace corvane::scanner {

// Where each `function NAME(` of a text stands: for every name in lower case (PHP's function
// and method names ignore letter case), in text order, the position just past the "(". A file
// with many actions is then searched once, not once per action.
struct MethodIndex {
  std::map<std::string, std::vector<std::size_t>, std::less<>> openings;
};

// `text` has its comments and strings blanked, so that a declaration in either is not one.
MethodIndex index_methods(std::string_view text);

// The name is made of word characters only, as every PHP function name is.
bool is_word_name(std::string_view name);

struct MethodSource {
  std::string_view parameters;           // between the parentheses
  std::optional<std::string_view> body;  // between the braces; nothing for an abstract one
};

// The first declaration of `method` that has a body, else the first declaration; the
// parameter list and the body each end at their own closing bracket.
std::optional<MethodSource> find_method(const MethodIndex& index, std::string_view text,
                                        std::string_view method);

// The same, among the declarations whose name stands between `begin` and `end` (one class's
// body).
std::optional<MethodSource> find_method_within(const MethodIndex& index, std::string_view text,
                                               std::string_view method, std::size_t begin,
                                               std::size_t end);

// The parameter list of the first `function (...)` of `text`, a closure's signature.
std::optional<std::string_view> closure_parameters(std::string_view text);

// A PHP file made ready for the analysis once: its text with comments blanked, the same with
// the insides of strings blanked too (positions unchanged in both), its declarations and its
// imports.
struct PhpSource {
  std::string code;
  std::string bare;
  MethodIndex methods;
  PhpImports imports;
};

PhpSource prepare_php_source(std::string_view text);

// The class names that type the parameters, in order: each member of a union, intersection or
// nullable type, without attributes, modifiers and defaults; scalar types are left out.
std::vector<std::string_view> parameter_class_names(std::string_view parameters);

}  // namespace corvane::scanner
