// The lexical step of the analysis: what of PHP source is a string, a comment or code
// (`php_token_at`, asked at every byte by the bracket scans), and PHP's tokens themselves
// (`php_lexeme_at`: names, variables, strings with their value, numbers, operators, brackets),
// which the evaluator of rules reads; and cutting pieces out of the source by counting brackets
// in the code alone: method and closure bodies, rules arrays, call arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::scanner {

enum class PhpSpan { Code, String, Comment };

struct PhpToken {
  PhpSpan kind = PhpSpan::Code;
  std::size_t end = 0;  // just past the token
  bool closed = true;   // false for a string or comment that runs to the end of the text
};

// What starts at `at`: a string ('...', "...", `...`, a heredoc or nowdoc) or a comment (`//`
// and `#` up to the line feed, which is code again, and `/* */`; `#[` opens an attribute) runs
// to its end; anything else is one byte of code. An unclosed one ends at the end of the text.
// Most bytes are code, and the scanners ask at every byte: the first test is inline.
PhpToken php_token_opening_at(std::string_view text, std::size_t at);
inline PhpToken php_token_at(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c != '\'' && c != '"' && c != '`' && c != '#' && c != '/' && c != '<') {
    return {PhpSpan::Code, at + 1, true};
  }
  return php_token_opening_at(text, at);
}

// One token of PHP's own: the kinds the evaluator tells apart.
enum class PhpLexemeKind {
  Blank,     // spaces, tabs and line ends
  Comment,   // `//`, `#` and `/* */`
  String,    // quoted, backtick, heredoc and nowdoc
  Name,      // a name or keyword, namespace separators included (`App\\Rule`, `fn`)
  Variable,  // `$name`
  Number,    // a decimal, hexadecimal, octal or binary literal
  Operator,  // the longest operator PHP reads there (`===`, `=>`, `...`, `?->`, `.=`, `?`)
  Open,      // "(", "[" or "{"
  Close,     // ")", "]" or "}"
  Other,     // any other byte (a lone `$`, `\\`, `@`, `;`, `,`)
};

struct PhpLexeme {
  PhpLexemeKind kind = PhpLexemeKind::Other;
  std::size_t begin = 0;
  std::size_t end = 0;  // just past the token
  bool closed = true;   // false for a string or comment that runs to the end of the text

  std::string_view in(std::string_view text) const { return text.substr(begin, end - begin); }
};

// The token that starts at `at` (below the end of the text). Strings and comments end where
// `php_token_at` says; `#[` is the operator that opens an attribute.
PhpLexeme php_lexeme_at(std::string_view text, std::size_t at);

// The tokens of [begin, end) of `text` that are neither blanks nor comments, in order.
std::vector<PhpLexeme> php_code_lexemes(std::string_view text, std::size_t begin, std::size_t end);

// The value of a string token as PHP builds it: a single-quoted string or a nowdoc as written
// but `\'` and `\\`; a double-quoted string or a heredoc with its escapes read. Nothing for a
// string that is not closed, that interpolates a variable, or a backtick command.
std::optional<std::string> php_string_value(std::string_view token);

// `start` is just past an opening "{"; answers the text up to its matching "}" (exclusive).
std::optional<std::string_view> match_php_brace(std::string_view text, std::size_t start);

// `text` begins just past an opening "["; answers the position of its matching "]".
std::optional<std::size_t> find_php_expression_end(std::string_view text);

// `find_php_expression_end` from many starting points of one text, at the cost of one pass
// over it: a rules array with many entries that go on over several lines would otherwise be
// scanned to its end once per entry.
class ArrayEnds {
 public:
  explicit ArrayEnds(std::string_view text);
  // What `find_php_expression_end(text.substr(start))` answers, counted from `start`.
  std::optional<std::size_t> find_end(std::size_t start) const;

 private:
  static constexpr int kInsideSkipped = -1;
  std::string_view text_;
  // The bracket depth at every position where a step of the scan from the start begins;
  // kInsideSkipped inside strings and comments and past where the scan ended.
  std::vector<int> depth_;
  // The positions of the "]" steps, by the depth before them.
  std::unordered_map<int, std::vector<std::size_t>> closings_;
};

// A byte of a PHP name: an ASCII letter, digit or underscore, or any byte of a non-ASCII
// character.
inline bool is_php_name_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || b == '_' || (b >= '0' && b <= '9') ||
         ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
}

// The first position from `at` on, before `end`, that holds no blank (space, tab, line end).
std::size_t skip_php_blanks(std::string_view text, std::size_t at,
                            std::size_t end = std::string_view::npos);

// A keyword stands at `at`: the text begins with it there and no name byte, `$` or `\\` stands
// right before it, nor a name byte right after it.
bool is_php_keyword_at(std::string_view text, std::size_t at, std::string_view keyword);

// The text with its comments turned into blanks, line feeds kept, so that every position still
// means the same place; strings are left as they are.
std::string blank_php_comments(std::string_view text);

// The text with its comments and the insides of its strings blanked (the quotes stay): what is
// left is code alone, at the same positions, for searches that must not stop inside a string.
std::string blank_php_strings_and_comments(std::string_view text);

// Where the argument or array item that starts at `start` ends: the first "," outside nested
// brackets, parentheses, braces and strings, or the ")", "]", "}" or ";" that closes what holds
// it; the end of the text when nothing does.
std::size_t find_item_end(std::string_view text, std::size_t start);

// `start` is just past an opening "(", "[" or "{"; answers the position of the bracket that
// closes it, counting all three kinds and stepping over strings and comments.
std::optional<std::size_t> find_closing_bracket(std::string_view text, std::size_t start);

}  // namespace corvane::scanner
