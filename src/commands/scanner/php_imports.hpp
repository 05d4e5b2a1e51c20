// The names a PHP file imports with `use` and the namespace it declares, and the class a name
// written in that file stands for.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace corvane::scanner {

struct PhpImports {
  std::string namespace_name;  // empty for the global namespace
  // Each name the file may write, as imported (`use A\B\C;` gives "C", `use A\B\C as D;` gives
  // "D"), to the full class name without a leading backslash.
  std::map<std::string, std::string, std::less<>> classes;
};

// Reads the file's own `use` statements (plain, aliased, with a leading backslash, several in
// one statement, and grouped as `use A\{B, C as D};`); a trait's `use` inside a class body and
// a closure's `use (...)` are not imports. `text` has its comments blanked.
PhpImports read_php_imports(std::string_view text);

// The full class name that `written` names in the file: a leading backslash makes it full, an
// imported first part stands for its import, anything else lies in the file's namespace.
std::string resolve_class_name(const PhpImports& imports, std::string_view written);

}  // namespace corvane::scanner
