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

// The inside of the rules array of every `Validator::make(` and `validator(` call, in order.
std::vector<std::string_view> split_call_arguments(std::string_view text);

}  // namespace corvane::scanner
