// Where the rules of a validation come from inside one method: an array literal, a variable
// assigned in the same method (with the entries added to it afterwards), or `array_merge` of
// such pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::scanner {

// The rules-array texts (the insides of the arrays, or one `'key' => value` entry added to a
// variable) that the expression at `at` of `scope` stands for, in the order they are written.
// A variable is read from what the scope assigns to it before `at`; an expression of another
// kind (a call, a property) gives nothing. `scope` has its comments blanked.
std::vector<std::string> rules_arrays_at(std::string_view scope, std::size_t at);

}  // namespace corvane::scanner
