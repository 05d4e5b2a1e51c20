// Regular expressions of the project analysis on RE2 (linear time on any input). Patterns are
// written with Unicode `\w` and `\s` in mind; `compile_regex` translates them for RE2, which
// reads those classes as ASCII.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace re2 {
class RE2;
}

namespace corvane {

// One match: group 0 is the whole match; a group that took no part is empty. Views point
// into the searched text.
struct RegexMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::optional<std::string_view>> groups;

  // The text of group `index`, or the empty text when it took no part.
  std::string_view group(std::size_t index) const;
};

class Regex {
 public:
  // The three operations every analysis pattern offers. Searches start at byte `from`, but
  // `^` still means the start of the whole text.
  bool is_match(std::string_view text) const;
  std::optional<RegexMatch> find(std::string_view text, std::size_t from = 0) const;
  // Successive non-overlapping matches from left to right.
  std::vector<RegexMatch> find_all(std::string_view text) const;

 private:
  friend Result<Regex> compile_regex(std::string_view pattern);
  Regex() = default;
  std::shared_ptr<const re2::RE2> re_;
};

// A fixed pattern compiled on first use and shared by every thread afterwards. Its text is
// part of the program, so a compile failure is a defect: it ends the process with
// "Invalid NAME regex: " and the engine's description.
class LazyRegex {
 public:
  constexpr LazyRegex(const char* name, const char* pattern) : name_(name), pattern_(pattern) {}
  const Regex& get() const;
  const Regex* operator->() const { return &get(); }
  const char* pattern() const { return pattern_; }

 private:
  const char* name_;
  const char* pattern_;
  mutable std::once_flag once_;
  mutable std::optional<Regex> regex_;
};

// `[\s\S]` becomes `(?s:.)`; `\w`, `\s` (and `\S` outside a class) become their Unicode
// classes. Escaped backslashes and everything else pass unchanged.
std::string translate_pattern(std::string_view pattern);

// Translates and compiles; the error is the engine's description.
Result<Regex> compile_regex(std::string_view pattern);

// Every character of `text` matches itself.
std::string quote_regex(std::string_view text);

}  // namespace corvane
