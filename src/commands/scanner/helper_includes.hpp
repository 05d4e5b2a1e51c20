// The helper files of an application: the ones composer.json autoloads, and the ones those
// bring in with `require`, `include` and their `_once` forms, of a literal path or of every file
// a `glob()` pattern matches (`foreach (glob(__DIR__ . '/helpers/*.php') as $file) require
// $file;`), both written from `__DIR__` and quoted literals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/php_classes.hpp"

namespace corvane::scanner {

// `autoloaded` are relative to the project. Answers each file's path in the order PHP runs
// them, every file once, each one that is included right after the file that includes it;
// only files inside the project are read (`classes` holds every file to that).
std::vector<std::string> helper_file_paths(ProjectClasses& classes,
                                           const std::vector<std::string>& autoloaded);

// The value of a path expression made of `__DIR__` (standing for `dir`), quoted literals
// without variables, `.` and parentheses; nothing for anything else.
std::optional<std::string> literal_path_value(std::string_view code, std::string_view dir);

}  // namespace corvane::scanner
