// Cutting pieces out of PHP source by counting brackets while stepping over strings and
// comments: method and closure bodies, rules arrays, and the rules argument of validator calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::scanner {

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

// The text with its comments (`//` and `#` to the end of the line, `/* */`) turned into blanks,
// line feeds kept, so that every position still means the same place; `#[` opens an attribute,
// not a comment, and strings are left as they are.
std::string blank_php_comments(std::string_view text);

// Where the argument or array item that starts at `start` ends: the first "," outside nested
// brackets, parentheses, braces and strings, or the ")", "]", "}" or ";" that closes what holds
// it; the end of the text when nothing does.
std::size_t find_item_end(std::string_view text, std::size_t start);

// `start` is just past an opening "(", "[" or "{"; answers the position of the bracket that
// closes it, counting all three kinds and stepping over strings and comments.
std::optional<std::size_t> find_closing_bracket(std::string_view text, std::size_t start);

}  // namespace corvane::scanner
