#include "commands/scanner/ignore_markers.hpp"

#include <fmt/format.h>

#include <string>

#include "commands/scanner/closure.hpp"
#include "commands/scanner/patterns.hpp"
#include "support/regex.hpp"
#include "support/utf8.hpp"

namespace corvane::scanner {

namespace {

// Both marker patterns hold the marker literally, and most files have none: a plain search then
// answers without compiling a pattern for the method's name.
bool has_marker(std::string_view text) {
  return text.find("@corvane-ignore") != std::string_view::npos;
}

}  // namespace

bool class_is_ignored(std::string_view controller_text) {
  return has_marker(controller_text) && RE_CLASS_IGNORE->is_match(controller_text);
}

bool method_is_ignored(std::string_view controller_text, std::string_view method) {
  if (!has_marker(controller_text)) return false;
  // Like the class marker, only the doc comment directly above the declaration counts; the
  // name matches in any letter case, as PHP finds the method.
  const auto pattern = compile_regex(fmt::format(
      R"(/\*\*(?:[^*]|\*+[^*/])*?@corvane-ignore(?:[^*]|\*+[^*/])*?\*+/\s*(?:#\[[\s\S]*?\]\s*)*(?:public|protected|private)\s+(?:static\s+)?function\s+(?i:{})\s*\()",
      quote_regex(method)));
  return pattern && pattern->is_match(controller_text);
}

bool closure_is_ignored(std::string_view route_file_text, std::uint64_t line) {
  return closure_is_ignored(index_source_lines(route_file_text), line);
}

bool closure_is_ignored(const SourceLines& lines, std::uint64_t line) {
  if (line == 0 || line > lines.count()) return false;
  const std::size_t end = static_cast<std::size_t>(line - 1);
  const std::size_t begin = end > 9 ? end - 9 : 0;
  const std::string_view window = lines.span(begin, end);
  const std::size_t close = window.rfind("*/");
  if (close == std::string_view::npos) return false;
  const std::size_t open = window.rfind("/**", close);
  if (open == std::string_view::npos) return false;
  if (!trim_unicode(window.substr(close + 2)).empty()) return false;
  return window.substr(open, close + 2 - open).find("@corvane-ignore") != std::string_view::npos;
}

}  // namespace corvane::scanner
