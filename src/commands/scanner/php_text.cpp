#include "commands/scanner/php_text.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::scanner {

namespace {

bool is_label_byte(char c) {
  return is_php_name_byte(c);
}

// The string that opens with `quote` at `at`; a backslash escapes the byte after it.
PhpToken quoted_string(std::string_view text, std::size_t at) {
  const char quote = text[at];
  std::size_t i = at + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == quote) {
      return {PhpSpan::String, i + 1, true};
    } else {
      ++i;
    }
  }
  return {PhpSpan::String, text.size(), false};
}

// `<<<ID`, `<<<"ID"` or `<<<'ID'` at `at`, up to the line that holds the closing label after
// nothing but blanks; nothing when no label follows the `<<<`.
std::optional<PhpToken> heredoc(std::string_view text, std::size_t at) {
  std::size_t i = at + 3;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const char quote = i < text.size() && (text[i] == '\'' || text[i] == '"') ? text[i] : '\0';
  if (quote) ++i;
  const std::size_t label_start = i;
  while (i < text.size() && is_label_byte(text[i])) ++i;
  if (i == label_start) return std::nullopt;
  const std::string_view label = text.substr(label_start, i - label_start);
  if (quote && (i >= text.size() || text[i] != quote)) return std::nullopt;
  std::size_t line = text.find('\n', i);
  while (line != std::string_view::npos) {
    std::size_t first = line + 1;
    while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
    const std::size_t after = first + label.size();
    if (text.compare(first, label.size(), label) == 0 &&
        (after >= text.size() || !is_label_byte(text[after]))) {
      return PhpToken{PhpSpan::String, after, true};
    }
    line = text.find('\n', line + 1);
  }
  return PhpToken{PhpSpan::String, text.size(), false};
}

PhpToken line_comment(std::string_view text, std::size_t at) {
  const std::size_t feed = text.find('\n', at);
  if (feed == std::string_view::npos) return {PhpSpan::Comment, text.size(), false};
  return {PhpSpan::Comment, feed, true};  // the line feed itself is code again
}

enum class Step { Ordinary, Skipped, End };

// One step of a bracket scan at `i`: strings and comments are jumped over whole; one that runs
// to the end of the text ends the scan.
Step skip_string_or_comment(std::string_view text, std::size_t& i) {
  const PhpToken token = php_token_at(text, i);
  if (token.kind == PhpSpan::Code) return Step::Ordinary;
  if (!token.closed) return Step::End;
  i = token.end;
  return Step::Skipped;
}

}  // namespace

PhpToken php_token_opening_at(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '\'' || c == '"' || c == '`') return quoted_string(text, at);
  const char next = at + 1 < text.size() ? text[at + 1] : '\0';
  if (c == '#' && next != '[') return line_comment(text, at);
  if (c == '/' && next == '/') return line_comment(text, at);
  if (c == '/' && next == '*') {
    const std::size_t close = text.find("*/", at + 2);
    if (close == std::string_view::npos) return {PhpSpan::Comment, text.size(), false};
    return {PhpSpan::Comment, close + 2, true};
  }
  if (c == '<' && text.compare(at, 3, "<<<") == 0) {
    if (const auto doc = heredoc(text, at)) return *doc;
  }
  return {PhpSpan::Code, at + 1, true};
}

std::size_t skip_php_blanks(std::string_view text, std::size_t at, std::size_t end) {
  end = std::min(end, text.size());
  while (at < end && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

bool is_php_keyword_at(std::string_view text, std::size_t at, std::string_view keyword) {
  if (text.compare(at, keyword.size(), keyword) != 0) return false;
  if (at > 0 && (is_php_name_byte(text[at - 1]) || text[at - 1] == '$' || text[at - 1] == '\\')) {
    return false;
  }
  const std::size_t after = at + keyword.size();
  return after >= text.size() || !is_php_name_byte(text[after]);
}

std::optional<std::string_view> match_php_brace(std::string_view text, std::size_t start) {
  if (start >= text.size()) return std::nullopt;
  int depth = 1;
  std::size_t i = start;
  while (i < text.size()) {
    const Step step = skip_string_or_comment(text, i);
    if (step == Step::End) return std::nullopt;
    if (step == Step::Skipped) continue;
    if (text[i] == '{') {
      ++depth;
    } else if (text[i] == '}') {
      if (--depth == 0) return text.substr(start, i - start);
    }
    ++i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_php_expression_end(std::string_view text) {
  int depth = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const Step step = skip_string_or_comment(text, i);
    if (step == Step::End) return std::nullopt;
    if (step == Step::Skipped) continue;
    if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']') {
      if (depth == 1) return i;
      --depth;
    }
    ++i;
  }
  return std::nullopt;
}

ArrayEnds::ArrayEnds(std::string_view text) : text_(text), depth_(text.size() + 1, kInsideSkipped) {
  // Depths start high enough that "]" without its "[" never makes one negative.
  int depth = static_cast<int>(text.size()) + 1;
  std::size_t i = 0;
  while (i < text.size()) {
    depth_[i] = depth;
    const Step step = skip_string_or_comment(text, i);
    if (step == Step::End) {
      depth_[i] = kInsideSkipped;
      return;
    }
    if (step == Step::Skipped) continue;
    if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']') {
      closings_[depth].push_back(i);
      --depth;
    }
    ++i;
  }
}

std::optional<std::size_t> ArrayEnds::find_end(std::size_t start) const {
  if (start >= text_.size()) return std::nullopt;
  if (depth_[start] == kInsideSkipped) {
    // The scan from the start never stepped here (inside a string, say): scan on its own.
    return find_php_expression_end(text_.substr(start));
  }
  // From here both scans take the same steps; the first "]" at this depth closes.
  const auto at_depth = closings_.find(depth_[start]);
  if (at_depth == closings_.end()) return std::nullopt;
  const auto& closings = at_depth->second;
  const auto found = std::lower_bound(closings.begin(), closings.end(), start);
  if (found == closings.end()) return std::nullopt;
  return *found - start;
}

namespace {

// The text with what `blank(token)` says of each string and comment turned into blanks.
template <class Blanked>
std::string blank_tokens(std::string_view text, Blanked blanked_range) {
  std::string blanked(text);
  std::size_t i = 0;
  while (i < text.size()) {
    const PhpToken token = php_token_at(text, i);
    if (token.kind != PhpSpan::Code) {
      const auto [from, to] = blanked_range(token, i);
      for (std::size_t k = from; k < to; ++k) {
        if (blanked[k] != '\n') blanked[k] = ' ';
      }
    }
    i = token.end;
  }
  return blanked;
}

}  // namespace

std::string blank_php_comments(std::string_view text) {
  return blank_tokens(text, [](const PhpToken& token, std::size_t at) {
    return token.kind == PhpSpan::Comment ? std::pair{at, token.end} : std::pair{at, at};
  });
}

std::string blank_php_strings_and_comments(std::string_view text) {
  return blank_tokens(text, [](const PhpToken& token, std::size_t at) {
    if (token.kind == PhpSpan::Comment) return std::pair{at, token.end};
    // The opening and the closing byte stay, so that a string still reads as one.
    return std::pair{at + 1, token.closed && token.end > at + 1 ? token.end - 1 : token.end};
  });
}

namespace {

bool is_opening(char c) {
  return c == '(' || c == '[' || c == '{';
}

bool is_closing(char c) {
  return c == ')' || c == ']' || c == '}';
}

}  // namespace

std::size_t find_item_end(std::string_view text, std::size_t start) {
  int depth = 0;
  std::size_t i = start;
  while (i < text.size()) {
    const Step step = skip_string_or_comment(text, i);
    if (step == Step::End) return text.size();
    if (step == Step::Skipped) continue;
    const char c = text[i];
    if (is_opening(c)) {
      ++depth;
    } else if (is_closing(c)) {
      if (depth == 0) return i;
      --depth;
    } else if (depth == 0 && (c == ',' || c == ';')) {
      return i;
    }
    ++i;
  }
  return text.size();
}

std::optional<std::size_t> find_closing_bracket(std::string_view text, std::size_t start) {
  const std::size_t end = find_item_end(text, start);
  // Commas of the items inside are stepped over: only a closing bracket ends the scan.
  std::size_t at = end;
  while (at < text.size() && (text[at] == ',' || text[at] == ';')) at = find_item_end(text, at + 1);
  if (at >= text.size() || !is_closing(text[at])) return std::nullopt;
  return at;
}

}  // namespace corvane::scanner
