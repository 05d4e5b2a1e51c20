/*
 * Reads which class names a PHP file imports and the namespace it declares, and turns a name
 * written in that file into a full class name. read_php_imports walks the code token by token and
 * keeps a brace depth, so only `use` statements at the top level, or directly inside a braced
 * namespace block, reach add_statement. add_statement splits a statement into clauses, and
 * add_clause records each alias in the map that resolve_class_name consults.
 */
#include "commands/scanner/php_imports.hpp"

#include <cctype>
#include <vector>

#include "commands/scanner/php_text.hpp"
#include "support/ascii.hpp"

namespace corvane::scanner {

namespace {

// The part after the last backslash, or the whole name when there is none: "A\B\C" gives "C".
std::string_view last_part(std::string_view name) {
  const std::size_t slash = name.rfind('\\');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// One clause of a `use` statement: `A\B`, `A\B as C`, or a grouped item after its prefix.
void add_clause(PhpImports& imports, std::string_view prefix, std::string_view clause) {
  clause = trim_ascii_blank(clause);
  // Grouped items may name functions and constants; those are not classes.
  for (const std::string_view kind : {"function ", "const "}) {
    if (clause.starts_with(kind)) return;
  }
  std::string_view alias;
  // An alias follows an `as` with blank before and after it: for "C as D", i stops at the blank
  // after C, so the alias is "D" and the clause is "C".
  for (std::size_t i = 0; i + 4 <= clause.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(clause[i])) &&
        (clause.compare(i + 1, 3, "as ") == 0 || clause.compare(i + 1, 3, "as\t") == 0)) {
      alias = trim_ascii_blank(clause.substr(i + 3));
      clause = trim_ascii_blank(clause.substr(0, i));
      break;
    }
  }
  // A group prefix keeps its trailing backslash, so "A\" and "B" join to "A\B". Leading
  // backslashes are dropped. A name that is empty or ends in a backslash records nothing.
  std::string full(prefix);
  full += clause;
  while (!full.empty() && full.front() == '\\') full.erase(0, 1);
  if (full.empty() || full.back() == '\\') return;
  if (alias.empty()) alias = last_part(full);
  // A later import of the same alias replaces the earlier one.
  imports.classes.insert_or_assign(std::string(alias), std::move(full));
}

void add_statement(PhpImports& imports, std::string_view statement) {
  statement = trim_ascii_blank(statement);
  if (statement.starts_with("function ") || statement.starts_with("const ")) return;
  const std::size_t group = statement.find('{');
  if (group != std::string_view::npos) {
    const std::string_view prefix = trim_ascii_blank(statement.substr(0, group));
    std::string_view items = statement.substr(group + 1);
    if (const std::size_t close = items.find('}'); close != std::string_view::npos) {
      items = items.substr(0, close);
    }
    // Empty items, such as the one after a trailing comma, are passed over. Once no comma is left,
    // start goes past the end and the loop stops.
    std::size_t start = 0;
    while (start <= items.size()) {
      std::size_t comma = items.find(',', start);
      if (comma == std::string_view::npos) comma = items.size();
      if (!trim_ascii_blank(items.substr(start, comma - start)).empty()) {
        add_clause(imports, prefix, items.substr(start, comma - start));
      }
      start = comma + 1;
    }
    return;
  }
  std::size_t start = 0;
  while (start <= statement.size()) {
    std::size_t comma = statement.find(',', start);
    if (comma == std::string_view::npos) comma = statement.size();
    add_clause(imports, "", statement.substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace

PhpImports read_php_imports(std::string_view text) {
  PhpImports imports;
  // Imports stand outside every brace, or inside the braces of a `namespace X { ... }` block.
  int depth = 0;
  // The depth at which `use` is an import: 0, or the depth just inside a braced namespace block.
  // Closing that block lowers it again.
  int import_depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const PhpToken token = php_token_at(text, i);
    // Strings are skipped whole, so braces and keywords inside them are not counted.
    if (token.kind != PhpSpan::Code) {
      i = token.end;
      continue;
    }
    const char c = text[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth > 0) --depth;
      if (depth < import_depth) import_depth = depth;
    } else if (depth == import_depth && is_php_keyword_at(text, i, "namespace")) {
      const std::size_t end = text.find_first_of(";{", i);
      if (end == std::string_view::npos) break;
      // The name runs from past the 9 bytes of `namespace` up to the `;` or `{`. A later
      // declaration replaces an earlier name.
      const std::string_view name = trim_ascii_blank(text.substr(i + 9, end - i - 9));
      // `namespace\Foo` is a name relative to the namespace, not a declaration.
      if (!name.empty() && name.front() != '\\') {
        imports.namespace_name = std::string(name);
        // The block's brace is counted here and i moves past it, so the loop does not count it a
        // second time.
        if (text[end] == '{') {
          ++depth;
          import_depth = depth;
        }
        i = end + 1;
        continue;
      }
    } else if (depth == import_depth && is_php_keyword_at(text, i, "use")) {
      const std::size_t end = text.find(';', i);
      if (end == std::string_view::npos) break;
      const std::string_view statement = text.substr(i + 3, end - i - 3);
      // A closure's `use ($x)` is followed by its body, whose braces must still be counted.
      if (statement.find('(') == std::string_view::npos) {
        add_statement(imports, statement);
        i = end + 1;
        continue;
      }
    }
    ++i;
  }
  return imports;
}

std::string resolve_class_name(const PhpImports& imports, std::string_view written) {
  if (written.starts_with('\\')) return std::string(written.substr(1));
  const std::size_t slash = written.find('\\');
  const std::string_view first = written.substr(0, slash);
  // Only the first segment is looked up: with "D" imported as "A\C", "D\E" gives "A\C\E".
  if (const auto imported = imports.classes.find(first); imported != imports.classes.end()) {
    std::string full = imported->second;
    if (slash != std::string_view::npos) full += written.substr(slash);
    return full;
  }
  // `namespace\Foo` loses its 10-byte prefix. Like any name that is not imported, it is then
  // placed in the file's namespace: in namespace "App", "Foo" gives "App\Foo".
  if (written.starts_with("namespace\\")) written.remove_prefix(10);
  if (imports.namespace_name.empty()) return std::string(written);
  return imports.namespace_name + "\\" + std::string(written);
}

}  // namespace corvane::scanner
