/*
 * Splits PHP source into strings, comments and code, and builds on that split. On it rest bracket
 * scans that cut out brace bodies, square-bracket expressions and argument items, blanking copies
 * that keep every position, and a tokenizer that also decodes string values. Each scanner asks
 * php_token_at at each byte and jumps to the token's end when it is not code. A string or comment
 * left open makes the bracket scans give up rather than count brackets inside it. ArrayEnds runs
 * the square-bracket scan once from the start and answers later starting points from the depths it
 * recorded.
 */
#include "commands/scanner/php_text.hpp"

#include <algorithm>
#include <cctype>

#include "support/utf8.hpp"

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
    // The backslash skips the next byte unseen, so `\'` does not close the string; a backslash as
    // the last byte steps past the end and the string is reported as unclosed.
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
  // A quoted label must close with the same quote; otherwise this is no heredoc, and the caller
  // reads the `<` as one byte of code.
  if (quote && (i >= text.size() || text[i] != quote)) return std::nullopt;
  // The search starts on the line after the label. Each later line, its leading spaces and tabs
  // skipped, is tested for the label followed by a non-name byte, so `EOT;` closes `<<<EOT` but
  // `EOTX` does not, and the token ends just past the label, leaving `;` as code.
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

// Ordinary: the byte at i is code to examine; Skipped: i was moved past a closed string or
// comment; End: everything from i on lies inside an unclosed one.
enum class Step { Ordinary, Skipped, End };

// One step of a bracket scan at `i`: strings and comments are jumped over whole; one that runs
// to the end of the text ends the scan.
Step skip_string_or_comment(std::string_view text, std::size_t& i) {
  const PhpToken token = php_token_at(text, i);
  if (token.kind == PhpSpan::Code) return Step::Ordinary;
  // Everything after an unclosed string or comment belongs to it, so no bracket there may be
  // counted.
  if (!token.closed) return Step::End;
  i = token.end;
  return Step::Skipped;
}

}  // namespace

PhpToken php_token_opening_at(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '\'' || c == '"' || c == '`') return quoted_string(text, at);
  const char next = at + 1 < text.size() ? text[at + 1] : '\0';
  // `#[` opens an attribute, which is code, so its brackets are counted like any others.
  if (c == '#' && next != '[') return line_comment(text, at);
  if (c == '/' && next == '/') return line_comment(text, at);
  if (c == '/' && next == '*') {
    const std::size_t close = text.find("*/", at + 2);
    if (close == std::string_view::npos) return {PhpSpan::Comment, text.size(), false};
    return {PhpSpan::Comment, close + 2, true};
  }
  // When `heredoc` finds no label, the `<` falls through to one byte of code.
  if (c == '<' && text.compare(at, 3, "<<<") == 0) {
    if (const auto doc = heredoc(text, at)) return *doc;
  }
  return {PhpSpan::Code, at + 1, true};
}

std::size_t skip_php_blanks(std::string_view text, std::size_t at, std::size_t end) {
  // Clamping lets the default npos stand for the end of the text.
  end = std::min(end, text.size());
  while (at < end && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

bool is_php_keyword_at(std::string_view text, std::size_t at, std::string_view keyword) {
  if (text.compare(at, keyword.size(), keyword) != 0) return false;
  // A `$` before it makes a variable such as `$function`, a `\` a namespaced name; neither is the
  // keyword.
  if (at > 0 && (is_php_name_byte(text[at - 1]) || text[at - 1] == '$' || text[at - 1] == '\\')) {
    return false;
  }
  const std::size_t after = at + keyword.size();
  return after >= text.size() || !is_php_name_byte(text[after]);
}

std::optional<std::string_view> match_php_brace(std::string_view text, std::size_t start) {
  if (start >= text.size()) return std::nullopt;
  // Depth 1 stands for the brace already open before `start`; only `{` and `}` are counted, so
  // parentheses and square brackets inside do not matter.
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
  // Only square brackets are counted, and the answer is relative to `text`, whose first byte
  // follows the opening "[".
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
    // Recorded before the step, so a skipped string's first byte gets a depth while the bytes
    // inside it keep kInsideSkipped.
    depth_[i] = depth;
    const Step step = skip_string_or_comment(text, i);
    if (step == Step::End) {
      // Nothing is recorded past an unclosed string or comment: its first byte is reset and every
      // later position stays kInsideSkipped, so find_end scans on its own from there.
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
  // A "]" under this depth before `start` closes an earlier bracket; after `start` the depth can
  // only fall below this one through such a "]", so the first one found is the match.
  const auto found = std::lower_bound(closings.begin(), closings.end(), start);
  if (found == closings.end()) return std::nullopt;
  return *found - start;
}

namespace {

// The text with what `blank(token)` says of each string and comment turned into blanks.
template <class Blanked>
std::string blank_tokens(std::string_view text, Blanked blanked_range) {
  // A copy of the same size, so every byte outside the blanked ranges keeps its position.
  std::string blanked(text);
  std::size_t i = 0;
  while (i < text.size()) {
    const PhpToken token = php_token_at(text, i);
    if (token.kind != PhpSpan::Code) {
      const auto [from, to] = blanked_range(token, i);
      for (std::size_t k = from; k < to; ++k) {
        // Line feeds stay, so line counts of the blanked text match the source.
        if (blanked[k] != '\n') blanked[k] = ' ';
      }
    }
    // For code token.end is i + 1, so each string or comment is met once, at its opening byte, and
    // blanked whole.
    i = token.end;
  }
  return blanked;
}

}  // namespace

std::string blank_php_comments(std::string_view text) {
  return blank_tokens(text, [](const PhpToken& token, std::size_t at) {
    // A string gives an empty range and is left as it is.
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
  // All three bracket kinds share one depth, without a check that they pair; at depth 0 a comma or
  // semicolon ends the item, and a closing bracket with no opening since `start` closes the
  // container.
  int depth = 0;
  std::size_t i = start;
  while (i < text.size()) {
    const Step step = skip_string_or_comment(text, i);
    // A string or comment left open ends the item at the end of the text.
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
  // Running off the end, as after an unclosed string, gives nothing.
  if (at >= text.size() || !is_closing(text[at])) return std::nullopt;
  return at;
}

}  // namespace corvane::scanner

namespace corvane::scanner {

namespace {

// PHP's operators of more than one byte, longest first where one begins another.
constexpr std::string_view kLongOperators[] = {
    "**=", "...", "<=>", "===", "!==", "?\?=", "?->", "<<=", ">>=", "#[", "=>", "->",
    "::",  "==",  "!=",  "<>",  "<=",  ">=",   "&&",  "||",  "??",  "++", "--", "+=",
    "-=",  "*=",  "/=",  ".=",  "%=",  "&=",   "|=",  "^=",  "<<",  ">>", "**",
};

// Tried only once every long operator has failed, so a `=` here never splits `===`.
constexpr std::string_view kOneByteOperators = "=+-*/%.!<>?:&|^~";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_name_start(char c) {
  // A name or variable cannot start with a digit, so `$1` is not a variable.
  return is_php_name_byte(c) && !is_digit(c);
}

std::size_t blank_end(std::string_view text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// A number as PHP's scanner reads one: `0x`, `0b` and `0o` literals, or digits with an
// optional fraction and exponent; `_` separates digits.
std::size_t number_end(std::string_view text, std::size_t at) {
  // An underscore counts only between two digits of the same base, so `1_000` is one number while
  // `1_` ends after the 1.
  const auto digits = [&](std::size_t i, auto is_digit_of) {
    while (i < text.size() && (is_digit_of(text[i]) || (text[i] == '_' && i + 1 < text.size() &&
                                                        is_digit_of(text[i + 1])))) {
      ++i;
    }
    return i;
  };
  const auto decimal = [](char c) { return is_digit(c); };
  // `| 0x20` folds the base letter to lower case; a prefix counts only when a digit of its base
  // follows, so `0xg` reads as the number 0 followed by a name.
  if (text[at] == '0' && at + 2 < text.size()) {
    const char base = static_cast<char>(text[at + 1] | 0x20);
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    const auto binary = [](char c) { return c == '0' || c == '1'; };
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    if (base == 'x' && hex(text[at + 2])) return digits(at + 2, hex);
    if (base == 'b' && binary(text[at + 2])) return digits(at + 2, binary);
    if (base == 'o' && octal(text[at + 2])) return digits(at + 2, octal);
  }
  std::size_t i = digits(at, decimal);
  // A dot after the digits is taken even with no digit after it, so `1.` is one number; `.5` comes
  // here from php_lexeme_at with an empty run of digits before the dot.
  if (i < text.size() && text[i] == '.') i = digits(i + 1, decimal);
  // The exponent is taken only when a digit follows the `e` and its optional sign: `1.5e+3` ends
  // at 6, `2e` at 1.
  if (i < text.size() && (text[i] | 0x20) == 'e') {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) i = digits(j, decimal);
  }
  return i;
}

// The byte an escape of a double-quoted string stands for; nothing for one PHP keeps as written.
std::optional<char> simple_escape(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case 'v':
      return '\v';
    case 'e':
      return '\x1b';
    case 'f':
      return '\f';
    case '\\':
      return '\\';
    case '$':
      return '$';
    case '"':
      return '"';
    // Any other byte after a backslash, such as `\q`, goes on to the numeric forms in
    // interpolated_value or is kept with its backslash.
    default:
      return std::nullopt;
  }
}

// The inside of a double-quoted string or a heredoc with its escapes read; nothing when it
// interpolates a variable. `quote` is escaped too (`"` for a string, nothing for a heredoc).
std::optional<std::string> interpolated_value(std::string_view inside, bool quote_escapes) {
  std::string out;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    const char next = i + 1 < inside.size() ? inside[i + 1] : '\0';
    // `$` before a name start or `{`, and `{$`, begin PHP's interpolation, whose value cannot be
    // known here, so the whole string has none; a lone `$` as in `a$` or `$1` stays a byte.
    if (c == '$' && (is_name_start(next) || next == '{')) return std::nullopt;
    if (c == '{' && next == '$') return std::nullopt;
    // A backslash as the last byte is kept. An escape is consumed with the byte after it, so `\$x`
    // yields `$x` and is not taken for interpolation.
    if (c != '\\' || i + 1 >= inside.size()) {
      out += c;
      continue;
    }
    // In a heredoc `\"` is no escape and both bytes stay.
    if (next == '"' && !quote_escapes) {
      out += "\\\"";
      ++i;
    } else if (const auto escaped = simple_escape(next)) {
      out += *escaped;
      ++i;
    } else if (next >= '0' && next <= '7') {
      // Up to three octal digits, the value cut to one byte: `\101` gives 65 and `\400` (256)
      // gives 0.
      unsigned value = 0;
      std::size_t j = i + 1;
      for (int n = 0; n < 3 && j < inside.size() && inside[j] >= '0' && inside[j] <= '7'; ++n) {
        value = value * 8 + static_cast<unsigned>(inside[j++] - '0');
      }
      out += static_cast<char>(value & 0xFF);
      i = j - 1;
    } else if (next == 'x' && i + 2 < inside.size() &&
               std::isxdigit(static_cast<unsigned char>(inside[i + 2]))) {
      // One or two hex digits: `\x7` and `\x07` give the same byte, while `\xg` has no digit and
      // falls to the last branch, kept as written.
      std::size_t j = i + 2;
      unsigned value = 0;
      for (int n = 0;
           n < 2 && j < inside.size() && std::isxdigit(static_cast<unsigned char>(inside[j]));
           ++n) {
        const char h = inside[j++];
        value = value * 16 + static_cast<unsigned>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      out += static_cast<char>(value);
      i = j - 1;
    } else if (next == 'u' && i + 2 < inside.size() && inside[i + 2] == '{') {
      const std::size_t close = inside.find('}', i + 3);
      if (close == std::string_view::npos) return std::nullopt;
      unsigned long code = 0;
      for (std::size_t j = i + 3; j < close; ++j) {
        const char h = inside[j];
        if (!std::isxdigit(static_cast<unsigned char>(h))) return std::nullopt;
        code =
            code * 16 + static_cast<unsigned long>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        if (code > 0x10FFFF) return std::nullopt;
      }
      append_utf8(out, static_cast<char32_t>(code));
      i = close;
    } else {
      out += c;  // kept as written, the backslash included
    }
  }
  return out;
}

// The body of a heredoc or nowdoc token: its lines between the opening and the closing line,
// the closing label's indentation taken off each.
std::optional<std::string> document_body(std::string_view token, bool& now) {
  // A single quote before the label marks a nowdoc, reported through `now`. The body lies between
  // the first and the last line feed; the last line is the closing one, and its leading blanks
  // give the indentation.
  std::size_t i = 3;
  while (i < token.size() && (token[i] == ' ' || token[i] == '\t')) ++i;
  now = i < token.size() && token[i] == '\'';
  const std::size_t head_end = token.find('\n');
  if (head_end == std::string_view::npos) return std::nullopt;
  const std::size_t last_line = token.rfind('\n');
  std::size_t indent_end = last_line + 1;
  while (indent_end < token.size() && (token[indent_end] == ' ' || token[indent_end] == '\t')) {
    ++indent_end;
  }
  const std::size_t indent = indent_end - last_line - 1;
  // With the closing label right on the line after the opening one, the body is empty.
  if (last_line == head_end) return std::string();
  const std::string_view body = token.substr(head_end + 1, last_line - head_end - 1);
  std::string out;
  std::size_t line = 0;
  // `<=` takes the last line, which has no line feed after it, and gives an empty piece when the
  // body ends in a line feed; line feeds go back only between pieces.
  while (line <= body.size()) {
    std::size_t feed = body.find('\n', line);
    if (feed == std::string_view::npos) feed = body.size();
    std::string_view piece = body.substr(line, feed - line);
    std::size_t cut = 0;
    while (cut < indent && cut < piece.size() && (piece[cut] == ' ' || piece[cut] == '\t')) ++cut;
    piece.remove_prefix(cut);
    if (line > 0) out += '\n';
    out += piece;
    line = feed + 1;
  }
  return out;
}

}  // namespace

PhpLexeme php_lexeme_at(std::string_view text, std::size_t at) {
  const char c = text[at];
  const auto lexeme = [&](PhpLexemeKind kind, std::size_t end) {
    return PhpLexeme{kind, at, end, true};
  };
  if (std::isspace(static_cast<unsigned char>(c))) {
    return lexeme(PhpLexemeKind::Blank, blank_end(text, at));
  }
  const PhpToken span = php_token_at(text, at);
  if (span.kind != PhpSpan::Code) {
    return PhpLexeme{span.kind == PhpSpan::String ? PhpLexemeKind::String : PhpLexemeKind::Comment,
                     at, span.end, span.closed};
  }
  // A `$` before a digit or at the end names no variable and comes out as Other.
  if (c == '$' && at + 1 < text.size() && is_name_start(text[at + 1])) {
    std::size_t end = at + 1;
    while (end < text.size() && is_php_name_byte(text[end])) ++end;
    return lexeme(PhpLexemeKind::Variable, end);
  }
  if (is_digit(c) || (c == '.' && at + 1 < text.size() && is_digit(text[at + 1]))) {
    return lexeme(PhpLexemeKind::Number, number_end(text, at));
  }
  // A backslash joins a name only when a name start follows, so `\App\Rule` is one name and a
  // trailing `\` is not part of it.
  if (is_name_start(c) || (c == '\\' && at + 1 < text.size() && is_name_start(text[at + 1]))) {
    std::size_t end = at;
    while (end < text.size() &&
           (is_php_name_byte(text[end]) ||
            (text[end] == '\\' && end + 1 < text.size() && is_name_start(text[end + 1])))) {
      ++end;
    }
    return lexeme(PhpLexemeKind::Name, end);
  }
  if (c == '(' || c == '[' || c == '{') return lexeme(PhpLexemeKind::Open, at + 1);
  if (c == ')' || c == ']' || c == '}') return lexeme(PhpLexemeKind::Close, at + 1);
  const std::string_view rest = text.substr(at);
  // The operators are tried in array order and the first match wins, which is why a longer one
  // stands before any operator it begins with: `**=` is read before `**`.
  for (const std::string_view op : kLongOperators) {
    if (op.front() == c && rest.starts_with(op)) {
      return lexeme(PhpLexemeKind::Operator, at + op.size());
    }
  }
  if (kOneByteOperators.find(c) != std::string_view::npos) {
    return lexeme(PhpLexemeKind::Operator, at + 1);
  }
  return lexeme(PhpLexemeKind::Other, at + 1);
}

std::vector<PhpLexeme> php_code_lexemes(std::string_view text, std::size_t begin, std::size_t end) {
  std::vector<PhpLexeme> out;
  end = std::min(end, text.size());
  std::size_t at = begin;
  while (at < end) {
    PhpLexeme lexeme = php_lexeme_at(text, at);
    // A lexeme that runs past `end` is cut there and marked unclosed, so every lexeme lies inside
    // [begin, end).
    if (lexeme.end > end) {
      lexeme.end = end;
      lexeme.closed = false;
    }
    at = lexeme.end;
    if (lexeme.kind != PhpLexemeKind::Blank && lexeme.kind != PhpLexemeKind::Comment) {
      out.push_back(lexeme);
    }
  }
  return out;
}

std::optional<std::string> php_string_value(std::string_view token) {
  // A token shorter than two bytes cannot hold both quotes.
  if (token.size() < 2) return std::nullopt;
  const char quote = token.front();
  if (quote == '\'') {
    if (token.back() != '\'') return std::nullopt;
    const std::string_view inside = token.substr(1, token.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < inside.size(); ++i) {
      // Only `\'` and `\\` lose their backslash; `'a\nb'` keeps all four bytes between its quotes.
      if (inside[i] == '\\' && i + 1 < inside.size() &&
          (inside[i + 1] == '\'' || inside[i + 1] == '\\')) {
        ++i;
      }
      out += inside[i];
    }
    return out;
  }
  if (quote == '"') {
    if (token.back() != '"') return std::nullopt;
    return interpolated_value(token.substr(1, token.size() - 2), true);
  }
  if (token.starts_with("<<<")) {
    bool now = false;
    auto body = document_body(token, now);
    // A nowdoc's body is its value as it stands; a heredoc's body is read like a double-quoted
    // string, except that `\"` stays as written.
    if (!body || now) return body;
    return interpolated_value(*body, false);
  }
  // A backtick command and any token that is no string have no value.
  return std::nullopt;
}

}  // namespace corvane::scanner
