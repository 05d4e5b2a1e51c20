/*
 * Finds method declarations in PHP source and reads class names out of parameter lists.
 * prepare_php_source keeps two copies of the text: one with comments blanked and one with strings
 * blanked as well. It indexes every `function name(` head of the second copy by lower-case name
 * and reads the imports from the first. find_method_within takes indexed openings, matches their
 * parentheses and body braces, and returns the parameters and body. closure_parameters and
 * parameter_class_names return class names exactly as written, without resolving them.
 */
#include "commands/scanner/php_methods.hpp"

#include <algorithm>
#include <cctype>

#include "commands/scanner/php_text.hpp"
#include "support/ascii.hpp"
#include "support/regex.hpp"

namespace corvane::scanner {

namespace {

// The head of a declaration up to its "(": group 1 is the name. Two heads never overlap, so
// the successive matches are all the declarations.
const LazyRegex RE_FUNCTION_HEAD{"RE_FUNCTION_HEAD", R"(function\s+&?\s*(\w+)\s*\()"};
// Matches only a whole, non-empty run of word characters.
const LazyRegex RE_WORD_NAME{"RE_WORD_NAME", R"(^\w+$)"};

// Type names that are not classes. They are compared ignoring letter case, so `String` and `NULL`
// are passed over too.
constexpr std::string_view kScalarTypes[] = {
    "int",  "float", "string", "bool", "array", "mixed", "object", "callable", "iterable",
    "void", "null",  "false",  "true", "never", "self",  "static", "parent",
};

bool is_space(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A byte of a class name as a type writes it, namespace separators included.
bool is_type_name_byte(char c) {
  return is_php_name_byte(c) || c == '\\';
}

bool is_scalar(std::string_view name) {
  return std::any_of(std::begin(kScalarTypes), std::end(kScalarTypes),
                     [&](std::string_view scalar) { return ascii_iequal(name, scalar); });
}

// One parameter's type: the text before its `&`, `...` or `$`, past attributes and modifiers.
std::string_view parameter_type(std::string_view parameter) {
  std::size_t i = 0;
  while (i < parameter.size()) {
    while (i < parameter.size() && is_space(parameter[i])) ++i;
    // Attributes such as `#[Attr(1)]` are skipped by their matching bracket. An unclosed attribute
    // yields no type.
    if (parameter.compare(i, 2, "#[") == 0) {
      const auto close = find_closing_bracket(parameter, i + 2);
      if (!close) return {};
      i = *close + 1;
      continue;
    }
    break;
  }
  // The type runs up to the `$`, so a `&` or `...` before it stays in the type.
  // parameter_class_names skips those bytes.
  const std::size_t dollar = parameter.find('$', i);
  std::string_view type =
      parameter.substr(i, dollar == std::string_view::npos ? std::string_view::npos : dollar - i);
  // Promoted constructor parameters carry their visibility before the type.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const std::string_view word : {"public", "protected", "private", "readonly", "final",
                                        "private(set)", "protected(set)", "public(set)"}) {
      if (type.starts_with(word) && type.size() > word.size() && is_space(type[word.size()])) {
        type.remove_prefix(word.size());
        while (!type.empty() && is_space(type.front())) type.remove_prefix(1);
        stripped = true;
      }
    }
  }
  return type;
}

}  // namespace

MethodIndex index_methods(std::string_view text) {
  MethodIndex index;
  for (const auto& match : RE_FUNCTION_HEAD->find_all(text)) {
    // match.end lies just past the `(`. Each name keeps every one of its openings in text order,
    // whatever class holds them.
    index.openings[lower_ascii(match.group(1))].push_back(match.end);
  }
  return index;
}

bool is_word_name(std::string_view name) {
  return RE_WORD_NAME->is_match(name);
}

std::optional<MethodSource> find_method(const MethodIndex& index, std::string_view text,
                                        std::string_view method) {
  return find_method_within(index, text, method, 0, text.size());
}

std::optional<MethodSource> find_method_within(const MethodIndex& index, std::string_view text,
                                               std::string_view method, std::size_t begin,
                                               std::size_t end) {
  // PHP finds a method whatever letter case names it.
  const auto found = index.openings.find(lower_ascii(method));
  if (found == index.openings.end()) return std::nullopt;
  std::optional<MethodSource> first;
  for (const std::size_t opening : found->second) {
    // Only heads whose `(` lies within [begin, end] count, which limits the search to one region
    // such as a class body. The offsets come from the indexed text, so `text` must keep those same
    // offsets.
    if (opening < begin || opening > end) continue;
    const auto close = find_closing_bracket(text, opening);
    if (!close || text[*close] != ')') continue;
    MethodSource source{text.substr(opening, *close - opening), std::nullopt};
    // Whatever stands between the parameters and the body is the return type; a ";" first
    // ends a declaration without a body.
    const std::size_t brace = text.find_first_of("{;", *close + 1);
    if (brace != std::string_view::npos && text[brace] == '{') {
      source.body = match_php_brace(text, brace + 1);
    }
    // The first declaration with a body wins. Failing that, the first declaration without a body
    // is returned.
    if (source.body) return source;
    if (!first) first = source;
  }
  return first;
}

PhpSource prepare_php_source(std::string_view text) {
  PhpSource source;
  // Method heads are indexed on the copy with strings blanked, so `function x(` inside a string or
  // comment is never taken for a declaration.
  source.code = blank_php_comments(text);
  source.bare = blank_php_strings_and_comments(text);
  source.methods = index_methods(source.bare);
  source.imports = read_php_imports(source.code);
  return source;
}

std::optional<std::string_view> closure_parameters(std::string_view text) {
  // Uses the first `function` in the text and the first `(` after it. A text without `function`,
  // such as an `fn` arrow function, gives nothing.
  const std::size_t keyword = text.find("function");
  if (keyword == std::string_view::npos) return std::nullopt;
  const std::size_t open = text.find('(', keyword);
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = find_closing_bracket(text, open + 1);
  if (!close) return std::nullopt;
  return text.substr(open + 1, *close - open - 1);
}

std::vector<std::string_view> parameter_class_names(std::string_view parameters) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start < parameters.size()) {
    std::size_t end = find_item_end(parameters, start);
    const std::string_view type = parameter_type(parameters.substr(start, end - start));
    std::size_t i = 0;
    // Runs of name bytes and backslashes are the names, split by `?`, `|`, `&`, parentheses or
    // blank: "?Foo|Bar\Baz" gives "Foo" and "Bar\Baz".
    while (i < type.size()) {
      if (!is_type_name_byte(type[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < type.size() && is_type_name_byte(type[j])) ++j;
      const std::string_view name = type.substr(i, j - i);
      if (!is_scalar(name) && !std::isdigit(static_cast<unsigned char>(name.front()))) {
        // Each name is a view into `parameters`, so it lives only as long as that text does.
        names.push_back(name);
      }
      i = j;
    }
    // The loop moves to the next parameter only when this one ends at a `,`; anything else ends
    // the list.
    if (end >= parameters.size() || parameters[end] != ',') break;
    start = end + 1;
  }
  return names;
}

}  // namespace corvane::scanner
