#include "commands/scanner/php_text.hpp"

#include <algorithm>

namespace corvane::scanner {

namespace {

// Steps over the string that opens at `at`; answers the position after its closing quote, or
// nothing when the text ends inside it.
std::optional<std::size_t> skip_string(std::string_view text, std::size_t at) {
  const char quote = text[at];
  std::size_t i = at + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == quote) {
      return i + 1;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

enum class Step { Ordinary, Skipped, End };

// One step of the shared lexical rules at `i`: strings and comments are jumped over whole.
Step skip_string_or_comment(std::string_view text, std::size_t& i) {
  const char c = text[i];
  if (c == '\'' || c == '"') {
    const auto after = skip_string(text, i);
    if (!after) return Step::End;
    i = *after;
    return Step::Skipped;
  }
  if (c == '/' && i + 1 < text.size()) {
    if (text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) return Step::End;
      i = close + 2;
      return Step::Skipped;
    }
    if (text[i + 1] == '/') {
      const std::size_t feed = text.find('\n', i + 2);
      if (feed == std::string_view::npos) return Step::End;
      i = feed;  // the line feed itself is read as an ordinary character
      return Step::Skipped;
    }
  }
  return Step::Ordinary;
}

}  // namespace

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

std::string blank_php_comments(std::string_view text) {
  std::string blanked(text);
  std::size_t i = 0;
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (blanked[k] != '\n') blanked[k] = ' ';
    }
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const auto after = skip_string(text, i);
      if (!after) break;
      i = *after;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? text.size() : close + 2;
      blank(i, end);
      i = end;
    } else if ((c == '/' && i + 1 < text.size() && text[i + 1] == '/') ||
               (c == '#' && (i + 1 >= text.size() || text[i + 1] != '['))) {
      std::size_t end = text.find('\n', i);
      if (end == std::string_view::npos) end = text.size();
      blank(i, end);
      i = end;
    } else {
      ++i;
    }
  }
  return blanked;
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
