#include "commands/scanner/closure.hpp"

#include <charconv>

#include "commands/scanner/controller.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/php_text.hpp"

namespace corvane::scanner {

std::optional<ClosureLocation> parse_closure_location(std::string_view path) {
  const std::size_t colon = path.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view digits = path.substr(colon + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t line = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return ClosureLocation{std::string(path.substr(0, colon)), line};
}

std::vector<std::string_view> split_source_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) feed = text.size();
    std::string_view line = text.substr(start, feed - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = feed + 1;
  }
  return lines;
}

SourceLines index_source_lines(std::string_view text) {
  SourceLines lines;
  for (const auto line : split_source_lines(text)) {
    if (!lines.starts.empty()) lines.text += '\n';
    lines.starts.push_back(lines.text.size());
    lines.text += line;
  }
  return lines;
}

std::string_view SourceLines::span(std::size_t first, std::size_t end) const {
  if (first >= end || first >= count()) return {};
  const std::size_t stop = end < count() ? starts[end] - 1 : text.size();
  return std::string_view(text).substr(starts[first], stop - starts[first]);
}

std::optional<ClosureSource> extract_closure_body(std::string_view file_text, std::uint64_t line) {
  return extract_closure_body(index_source_lines(file_text), line);
}

std::optional<ClosureSource> extract_closure_body(const SourceLines& lines, std::uint64_t line) {
  if (line == 0 || line > lines.count()) return std::nullopt;
  const std::string_view rest = lines.span(static_cast<std::size_t>(line - 1), lines.count());
  const std::size_t keyword = rest.find("function");
  if (keyword == std::string_view::npos) return std::nullopt;
  const std::size_t open = rest.find('{', keyword);
  if (open == std::string_view::npos) return std::nullopt;
  const auto body = match_php_brace(rest, open + 1);
  if (!body) return std::nullopt;
  return ClosureSource{std::string(rest.substr(keyword, open - keyword)), std::string(*body)};
}

std::vector<BodyField> analyze_closure_body(std::string_view body, std::string_view signature,
                                            std::string_view route_file_text, const Psr4Map& map,
                                            std::string_view project_path, ProjectReading* reading,
                                            const PhpImports* imports) {
  std::vector<BodyField> fields;
  std::optional<ProjectReading> own;
  if (!reading) reading = &own.emplace(map, std::string(project_path));
  std::optional<PhpImports> read;
  if (!imports) imports = &read.emplace(read_php_imports(blank_php_comments(route_file_text)));
  const std::string head = blank_php_comments(signature);
  if (const auto parameters = closure_parameters(head)) {
    auto from_request =
        hinted_form_request_fields(*parameters, *imports, map, project_path, reading);
    if (from_request) fields = std::move(from_request).value();
  }

  // A closure's own ->sometimes(...) calls are not read; its form request's still are.
  RulesScope scope;
  scope.classes = &reading->classes;
  scope.imports = imports;
  add_body_reads(fields, body, SometimesCalls::Ignored, scope, &reading->wrappers);
  return fields;
}

}  // namespace corvane::scanner
