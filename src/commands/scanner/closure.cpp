/*
 * Finds a route closure in its route file and reads the fields its body validates and reads. A
 * "file:line" location is parsed, the file is indexed into lines once, and from the start of that
 * line the first `function (` or `fn (` in code is found. The closure's signature and body are
 * then cut out by bracket and brace matching. analyze_closure_body takes the form request hinted
 * among the signature's parameters, then adds the body's inline validation and request reads,
 * building its own ProjectReading and imports when the caller passes none. Keyword and delimiter
 * searches skip strings and comments through php_token_at.
 */
#include "commands/scanner/closure.hpp"

#include <charconv>

#include "commands/scanner/controller.hpp"
#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/php_text.hpp"
#include "commands/scanner/request_classes.hpp"

namespace corvane::scanner {

namespace {

// Where the keyword starts in the searched text and which word matched, so the caller knows how
// far to skip and whether to look for "=>" or a brace.
struct ClosureKeyword {
  std::size_t at;
  std::string_view word;  // "function" or "fn"
};

// The first position from `from` on, in the code of `text` (never in a string or a comment),
// where `test` answers true; npos when there is none.
template <class Test>
std::size_t first_code_position(std::string_view text, std::size_t from, Test test) {
  std::size_t i = from;
  while (i < text.size()) {
    const PhpToken token = php_token_at(text, i);
    // A string or comment token is skipped whole, so a match can never start inside one.
    if (token.kind != PhpSpan::Code) {
      i = token.end;
      continue;
    }
    if (test(i)) return i;
    ++i;
  }
  return std::string_view::npos;
}

// The first `function (` or `fn (` of the code of `text`: not inside a string (a URI such as
// 'functions/{id}') or a comment, not a longer name, a method or a declaration's name.
std::optional<ClosureKeyword> first_closure_keyword(std::string_view text) {
  std::string_view found;
  const std::size_t at = first_code_position(text, 0, [&](std::size_t i) {
    if (text[i] != 'f') return false;
    for (const std::string_view word : {std::string_view("function"), std::string_view("fn")}) {
      if (!is_php_keyword_at(text, i, word)) continue;
      std::size_t open = skip_php_blanks(text, i + word.size());
      // A by-reference closure, `function &(`, puts an '&' between the keyword and its
      // parenthesis.
      if (open < text.size() && text[open] == '&') open = skip_php_blanks(text, open + 1);
      if (open < text.size() && text[open] == '(') {
        // The search returns only a position, so the matched word is recorded through the capture.
        found = word;
        return true;
      }
    }
    return false;
  });
  if (at == std::string_view::npos) return std::nullopt;
  return ClosureKeyword{at, found};
}

// Where `what` first stands in the code of `text` from `from` on.
std::size_t code_position_of(std::string_view text, std::size_t from, std::string_view what) {
  return first_code_position(
      text, from, [&](std::size_t i) { return text.compare(i, what.size(), what) == 0; });
}

// The parameter list of a closure's signature, which begins with its keyword.
std::optional<std::string_view> signature_parameters(std::string_view signature) {
  const std::size_t open = signature.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  // The list ends at the bracket that find_closing_bracket pairs with this '('; without one there
  // are no parameters to read.
  const auto close = find_closing_bracket(signature, open + 1);
  if (!close) return std::nullopt;
  return signature.substr(open + 1, *close - open - 1);
}

}  // namespace

std::optional<ClosureLocation> parse_closure_location(std::string_view path) {
  const std::size_t colon = path.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view digits = path.substr(colon + 1);
  // std::from_chars takes no leading '+', so one is dropped here first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t line = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
  // Trailing characters, as in "12abc", or a number too large for uint64 reject the whole
  // location.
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
    // A final line feed leaves start at the text's end, so no empty last line is pushed: "a\nb\n"
    // gives {"a","b"}, while "a\n\nb" gives {"a","","b"}.
    start = feed + 1;
  }
  return lines;
}

SourceLines index_source_lines(std::string_view text) {
  SourceLines lines;
  for (const auto line : split_source_lines(text)) {
    // The separator goes before every line but the first, so starts[k] is line k's offset and the
    // text has no trailing feed.
    if (!lines.starts.empty()) lines.text += '\n';
    lines.starts.push_back(lines.text.size());
    lines.text += line;
  }
  return lines;
}

std::string_view SourceLines::span(std::size_t first, std::size_t end) const {
  if (first >= end || first >= count()) return {};
  // starts[end] - 1 is the feed before line `end`, which is left out: lines "ab","cd","ef" have
  // starts 0,3,6, and span(0,2) stops at 5, giving "ab\ncd"; an end past the last line runs to the
  // text's end.
  const std::size_t stop = end < count() ? starts[end] - 1 : text.size();
  return std::string_view(text).substr(starts[first], stop - starts[first]);
}

std::optional<ClosureSource> extract_closure_body(std::string_view file_text, std::uint64_t line) {
  return extract_closure_body(index_source_lines(file_text), line);
}

std::optional<ClosureSource> extract_closure_body(const SourceLines& lines, std::uint64_t line) {
  if (line == 0 || line > lines.count()) return std::nullopt;
  // The search covers everything from that line to the file's end, so the closure found is the
  // first one at or after the line.
  const std::string_view rest = lines.span(static_cast<std::size_t>(line - 1), lines.count());
  const auto keyword = first_closure_keyword(rest);
  if (!keyword) return std::nullopt;
  const std::size_t open = skip_php_blanks(rest, keyword->at + keyword->word.size());
  // first_closure_keyword only accepts a keyword followed by '(' (optionally after '&'), so `open`
  // is in range and `parameters` lands on the '('.
  const std::size_t parameters = rest[open] == '&' ? skip_php_blanks(rest, open + 1) : open;
  const auto close = find_closing_bracket(rest, parameters + 1);
  if (!close || rest[*close] != ')') return std::nullopt;
  if (keyword->word == "fn") {
    // An arrow function's body is the one expression after its "=>" (past a return type).
    const std::size_t arrow = code_position_of(rest, *close + 1, "=>");
    if (arrow == std::string_view::npos) return std::nullopt;
    // The signature runs from the keyword up to "=>", so it includes any return type.
    const std::size_t end = find_item_end(rest, arrow + 2);
    return ClosureSource{std::string(rest.substr(keyword->at, arrow - keyword->at)),
                         std::string(rest.substr(arrow + 2, end - arrow - 2))};
  }
  // Past the parameters, a `use (...)` list and a return type, the body's brace.
  const std::size_t brace = code_position_of(rest, *close + 1, "{");
  if (brace == std::string_view::npos) return std::nullopt;
  const auto body = match_php_brace(rest, brace + 1);
  if (!body) return std::nullopt;
  // The signature runs from the keyword to the body's brace, so it takes in the parameters, any
  // `use (...)` list and any return type.
  return ClosureSource{std::string(rest.substr(keyword->at, brace - keyword->at)),
                       std::string(*body)};
}

std::vector<BodyField> analyze_closure_body(std::string_view body, std::string_view signature,
                                            std::string_view route_file_text, const Psr4Map& map,
                                            std::string_view project_path, ProjectReading* reading,
                                            const PhpImports* imports, RequestMethod* request) {
  std::vector<BodyField> fields;
  std::optional<ProjectReading> own;
  // A reading built here lives in `own` for this call only, and `reading` points into it.
  if (!reading) reading = &own.emplace(map, std::string(project_path));
  std::optional<PhpImports> read;
  // The route file's imports are read with comments blanked, so commented-out `use` lines do not
  // count.
  if (!imports) imports = &read.emplace(read_php_imports(blank_php_comments(route_file_text)));
  const std::string head = blank_php_comments(signature);
  std::vector<std::string> requests;
  if (const auto parameters = signature_parameters(head)) {
    auto from_request =
        hinted_form_request_fields(*parameters, *imports, map, project_path, reading, request);
    // A failed form-request read leaves `fields` empty, and the body reads below still run.
    if (from_request) fields = std::move(from_request).value();
    // Request variables are looked up only when the body validates through a variable other than
    // the usual one.
    if (validates_through_another_variable(body)) {
      requests = request_variables(reading->classes, *parameters, *imports);
    }
  }

  // A closure's own ->sometimes(...) calls are not read; its form request's still are.
  RulesScope scope;
  scope.classes = &reading->classes;
  scope.imports = imports;
  scope.request = request;
  scope.functions = &reading->wrappers;
  add_body_reads(fields, body, SometimesCalls::Ignored, scope, &reading->wrappers, requests);
  return fields;
}

}  // namespace corvane::scanner
