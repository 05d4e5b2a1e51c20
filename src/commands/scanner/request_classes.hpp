// Which classes are requests: the framework's own, and form requests, known by the classes
// they extend rather than by their names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/php_classes.hpp"
#include "commands/scanner/php_imports.hpp"

namespace corvane::scanner {

// The framework's request classes (its request, its form request, the one beneath both): a
// type hint may name them, and they hold no rules of the application.
bool is_framework_request(std::string_view full_name);

// The classes a type hint may name, in the order PHP would look: its import or the file's
// namespace, then the default requests namespace for an unimported name that ends in "Request".
std::vector<std::string> hinted_class_candidates(const PhpImports& imports,
                                                 std::string_view written);

// Following what `class_name` extends through the project's classes, the chain reaches the
// framework's form request, or a class the project does not hold (a package's) whose name ends
// in "Request". A class of the project that cannot be read is judged by its own name.
bool is_form_request(ProjectClasses& classes, std::string_view class_name);

// One parameter of a declaration: its text, and its variable (`$` included; empty when the
// text holds none).
struct ParameterText {
  std::string_view text;
  std::string_view variable;
};

// The parameters of a parameter list, in order.
std::vector<ParameterText> split_parameters(std::string_view parameters);

// The variables (`$` included) of the parameters typed as a request: the framework's or a form
// request (or a package's class named like one), any member of a union type counting. A
// parameter named `$request` is left out: the validation calls of that name are read whatever
// its type.
std::vector<std::string> request_variables(ProjectClasses& classes, std::string_view parameters,
                                           const PhpImports& imports);

}  // namespace corvane::scanner
