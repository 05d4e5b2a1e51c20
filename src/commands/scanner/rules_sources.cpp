#include "commands/scanner/rules_sources.hpp"

#include <algorithm>
#include <cctype>

#include "commands/scanner/php_text.hpp"

namespace corvane::scanner {

namespace {

// Deep enough for a variable merged from variables; a variable merged with itself stops here.
constexpr int kMaxDepth = 6;

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// The call `name(` at `at`, answering the position just past its "(".
std::optional<std::size_t> call_opening(std::string_view text, std::size_t at,
                                        std::string_view name) {
  if (text.compare(at, name.size(), name) != 0) return std::nullopt;
  const std::size_t open = skip_blanks(text, at + name.size());
  if (open >= text.size() || text[open] != '(') return std::nullopt;
  return open + 1;
}

struct Collector {
  std::string_view scope;
  std::vector<std::string>& out;

  // Variables are read from what is assigned to them before `limit`.
  void expression(std::size_t at, int depth, std::size_t limit) {
    if (depth > kMaxDepth) return;
    at = skip_blanks(scope, at);
    if (at >= scope.size()) return;
    if (scope[at] == '[') {
      if (const auto close = find_php_expression_end(scope.substr(at + 1))) {
        out.emplace_back(scope.substr(at + 1, *close));
      }
      return;
    }
    if (const auto open = call_opening(scope, at, "array")) {
      if (const auto close = find_closing_bracket(scope, *open)) {
        out.emplace_back(scope.substr(*open, *close - *open));
      }
      return;
    }
    for (const std::string_view merge : {"array_merge_recursive", "array_merge", "array_replace"}) {
      if (const auto open = call_opening(scope, at, merge)) {
        std::size_t item = *open;
        while (item < scope.size()) {
          expression(item, depth + 1, limit);
          const std::size_t end = find_item_end(scope, item);
          if (end >= scope.size() || scope[end] != ',') break;
          item = end + 1;
        }
        return;
      }
    }
    if (scope[at] == '$') {
      std::size_t end = at + 1;
      while (end < scope.size() && is_php_name_byte(scope[end])) ++end;
      // Only the variable itself: `$rules->x`, `$rules['a']` or `$rules()` are other values.
      const std::size_t next = skip_blanks(scope, end);
      const bool plain = end > at + 1 && (next >= scope.size() || followed_by(next, ",);]"));
      if (plain) variable(scope.substr(at, end - at), std::min(at, limit), depth + 1);
    }
  }

  // Everything the scope puts into `name` before `limit`: assignments of a whole value,
  // `+=`, and single entries set by their key.
  void variable(std::string_view name, std::size_t limit, int depth) {
    std::size_t from = 0;
    while (true) {
      const std::size_t at = scope.find(name, from);
      if (at == std::string_view::npos || at >= limit) return;
      from = at + name.size();
      if (from < scope.size() && is_php_name_byte(scope[from])) continue;
      std::size_t next = skip_blanks(scope, from);
      if (next >= scope.size()) return;
      // What an assignment adds is read from before it: `$rules = array_merge($rules, [...])`
      // takes the earlier value of `$rules`, not itself again.
      if (scope[next] == '=' && !followed_by(next + 1, "=>")) {
        expression(next + 1, depth, at);
      } else if (scope.compare(next, 2, "+=") == 0) {
        expression(next + 2, depth, at);
      } else if (scope[next] == '[') {
        entry(next);
      }
    }
  }

  bool followed_by(std::size_t at, std::string_view chars) const {
    return at < scope.size() && chars.find(scope[at]) != std::string_view::npos;
  }

  // `[ 'key' ] = value;` at `open`: the entry `'key' => value`.
  void entry(std::size_t open) {
    const std::size_t key = skip_blanks(scope, open + 1);
    if (key >= scope.size() || (scope[key] != '\'' && scope[key] != '"')) return;
    const std::size_t key_end = scope.find(scope[key], key + 1);
    if (key_end == std::string_view::npos) return;
    const std::size_t close = skip_blanks(scope, key_end + 1);
    if (close >= scope.size() || scope[close] != ']') return;
    const std::size_t equals = skip_blanks(scope, close + 1);
    if (equals >= scope.size() || scope[equals] != '=' || followed_by(equals + 1, "=>")) return;
    const std::size_t value = skip_blanks(scope, equals + 1);
    const std::size_t end = find_item_end(scope, value);
    std::string text(scope.substr(key, key_end + 1 - key));
    text += " => ";
    text += scope.substr(value, end - value);
    out.push_back(std::move(text));
  }
};

}  // namespace

std::vector<std::string> rules_arrays_at(std::string_view scope, std::size_t at) {
  std::vector<std::string> arrays;
  Collector{scope, arrays}.expression(at, 0, at);
  return arrays;
}

}  // namespace corvane::scanner
