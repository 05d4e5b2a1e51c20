#include "commands/scanner/helper_includes.hpp"

#include <glob.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>
#include <utility>

#include "commands/project/project_files.hpp"
#include "commands/scanner/php_text.hpp"
#include "support/ascii.hpp"

namespace corvane::scanner {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIncludeKeywords[] = {"require_once", "include_once", "require",
                                                 "include"};

// Parentheses around parts of a path are followed this deep.
constexpr int kPathNesting = 16;

// The `foreach (glob(...))` loops of one file that are followed.
constexpr int kGlobLoops = 16;

std::optional<std::string> path_value(std::string_view code, std::string_view dir, int nesting) {
  if (nesting > kPathNesting) return std::nullopt;
  std::string out;
  bool operand_next = true;
  std::size_t i = 0;
  while ((i = skip_php_blanks(code, i)) < code.size()) {
    if (!operand_next) {
      if (code[i] != '.') return std::nullopt;
      ++i;
      operand_next = true;
      continue;
    }
    if (code[i] == '(') {
      const auto close = find_closing_bracket(code, i + 1);
      if (!close || code[*close] != ')') return std::nullopt;
      const auto inner = path_value(code.substr(i + 1, *close - i - 1), dir, nesting + 1);
      if (!inner) return std::nullopt;
      out += *inner;
      i = *close + 1;
    } else if (code.compare(i, 7, "__DIR__") == 0 &&
               (i + 7 >= code.size() || !is_php_name_byte(code[i + 7]))) {
      out += dir;
      i += 7;
    } else if (code[i] == '\'' || code[i] == '"') {
      const PhpToken token = php_token_at(code, i);
      if (!token.closed) return std::nullopt;
      const auto value = php_string_value(code.substr(i, token.end - i));
      if (!value) return std::nullopt;
      out += *value;
      i = token.end;
    } else {
      return std::nullopt;
    }
    operand_next = false;
  }
  if (operand_next) return std::nullopt;
  return out;
}

// The include keyword at `at` of `bare`, or empty.
std::string_view include_keyword_at(std::string_view bare, std::size_t at) {
  if (bare[at] != 'r' && bare[at] != 'i') return {};
  for (const std::string_view keyword : kIncludeKeywords) {
    if (is_php_keyword_at(bare, at, keyword)) return keyword;
  }
  return {};
}

// What an include at `at` (just past its keyword) names, as written: the expression up to the
// end of its statement, one pair of parentheses around it dropped; and where it ends, so that
// the reading goes on from there and every byte is read once.
std::pair<std::string_view, std::size_t> included_expression(std::string_view code,
                                                             std::size_t at) {
  const std::size_t end = find_item_end(code, at);
  std::string_view expression = trim_ascii_blank(code.substr(at, end - at));
  if (expression.starts_with('(')) {
    const auto close = find_closing_bracket(expression, 1);
    if (close && *close + 1 == expression.size()) expression = expression.substr(1, *close - 1);
  }
  return {expression, end};
}

// `glob` with a metacharacter of `dir` taken as itself.
std::string escaped_for_glob(std::string_view dir) {
  std::string out;
  for (const char c : dir) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> glob_matches(const std::string& pattern) {
  std::vector<std::string> matches;
  glob_t found{};
  if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) matches.emplace_back(found.gl_pathv[i]);
  }
  ::globfree(&found);
  return matches;
}

// `foreach (glob(PATTERN) as $file) require $file;` (or a braced body that includes `$file`)
// at `at`, the position of `foreach`: the files the pattern matches, sorted as PHP has them.
// `bodies` counts the loop bodies read, up to kGlobLoops a file.
std::optional<std::vector<std::string>> globbed_includes(const PhpSource& source, std::size_t at,
                                                         const std::string& dir, int& bodies) {
  const std::string_view code = source.code;
  const std::string_view bare = source.bare;
  std::size_t i = skip_php_blanks(bare, at + 7);
  if (i >= bare.size() || bare[i] != '(') return std::nullopt;
  i = skip_php_blanks(bare, i + 1);
  if (!is_php_keyword_at(bare, i, "glob")) return std::nullopt;
  const std::size_t open = skip_php_blanks(bare, i + 4);
  if (open >= bare.size() || bare[open] != '(') return std::nullopt;
  const auto close = find_closing_bracket(code, open + 1);
  // One argument: flags such as GLOB_BRACE change what the pattern means.
  if (!close || code[*close] != ')' || find_item_end(code, open + 1) != *close) {
    return std::nullopt;
  }
  const auto pattern = path_value(code.substr(open + 1, *close - open - 1), dir, 0);
  if (!pattern || !pattern->starts_with(dir)) return std::nullopt;

  i = skip_php_blanks(bare, *close + 1);
  if (!is_php_keyword_at(bare, i, "as")) return std::nullopt;
  const auto variable_at = [&](std::size_t from) {
    from = skip_php_blanks(bare, from);
    std::size_t end = from + 1;
    while (end < bare.size() && is_php_name_byte(bare[end])) ++end;
    return from < bare.size() && bare[from] == '$' && end > from + 1
               ? std::pair{from, end}
               : std::pair{std::string_view::npos, std::string_view::npos};
  };
  auto [name_at, name_end] = variable_at(i + 2);
  if (name_at == std::string_view::npos) return std::nullopt;
  if (const std::size_t arrow = skip_php_blanks(bare, name_end);
      bare.compare(arrow, 2, "=>") == 0) {
    std::tie(name_at, name_end) = variable_at(arrow + 2);
    if (name_at == std::string_view::npos) return std::nullopt;
  }
  const std::string_view name = bare.substr(name_at, name_end - name_at);
  const std::size_t head_close = skip_php_blanks(bare, name_end);
  if (head_close >= bare.size() || bare[head_close] != ')') return std::nullopt;

  const std::size_t body_at = skip_php_blanks(bare, head_close + 1);
  if (body_at >= bare.size() || ++bodies > kGlobLoops) return std::nullopt;
  std::size_t body_end = find_item_end(code, body_at);
  if (bare[body_at] == '{') {
    const auto body = match_php_brace(code, body_at + 1);
    if (!body) return std::nullopt;
    body_end = body_at + 1 + body->size();
  }
  for (std::size_t j = body_at; j < body_end; ++j) {
    const std::string_view keyword = include_keyword_at(bare, j);
    if (keyword.empty()) continue;
    const auto [expression, end] = included_expression(code, j + keyword.size());
    if (expression == name) return glob_matches(*pattern);
    j = std::max(j, end);
  }
  return std::nullopt;
}

// The files that the file at `path` includes, in text order, as paths to read.
std::vector<std::string> includes_of(const PhpSource& source, const fs::path& real) {
  std::vector<std::string> files;
  const std::string dir = real.parent_path().string();
  const std::string_view code = source.code;
  const std::string_view bare = source.bare;
  // Each loop's body is read to its end: a file of loops inside loops would otherwise cost the
  // square of its length.
  const std::string glob_dir = escaped_for_glob(dir);
  int bodies = 0;
  for (std::size_t at = 0; at < bare.size(); ++at) {
    if (bare[at] == 'f' && is_php_keyword_at(bare, at, "foreach")) {
      if (auto globbed = globbed_includes(source, at, glob_dir, bodies)) {
        for (auto& file : *globbed) files.push_back(std::move(file));
      }
      continue;
    }
    const std::string_view keyword = include_keyword_at(bare, at);
    if (keyword.empty()) continue;
    const auto [expression, end] = included_expression(code, at + keyword.size());
    const auto value = path_value(expression, dir, 0);
    at = std::max(at, end);
    if (!value || value->empty()) continue;
    // A relative path that PHP does not find on its include path is the including file's.
    const fs::path named(*value);
    files.push_back((named.is_absolute() ? named : fs::path(dir) / named).string());
  }
  return files;
}

}  // namespace

std::optional<std::string> literal_path_value(std::string_view code, std::string_view dir) {
  return path_value(code, dir, 0);
}

std::vector<std::string> helper_file_paths(ProjectClasses& classes,
                                           const std::vector<std::string>& autoloaded) {
  std::vector<std::string> paths;
  std::set<std::string> seen;
  // Depth first, without recursion: a chain of files that include the next one is as long as
  // the project makes it.
  std::vector<std::string> pending;
  for (auto it = autoloaded.rbegin(); it != autoloaded.rend(); ++it) {
    pending.push_back(project::join_path(classes.project_path(), *it).string());
  }
  while (!pending.empty()) {
    const std::string path = std::move(pending.back());
    pending.pop_back();
    const ProjectFileLocation location = classes.folder().locate(path);
    if (!seen.insert(location.real ? location.real->string() : path).second) continue;
    paths.push_back(path);
    const auto& file = classes.file_at(path);
    if (!file || !location.real) continue;
    auto included = includes_of(file->source, *location.real);
    for (auto it = included.rbegin(); it != included.rend(); ++it) pending.push_back(*it);
  }
  return paths;
}

}  // namespace corvane::scanner
