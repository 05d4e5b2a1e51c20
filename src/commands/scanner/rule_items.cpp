/*
 * Turns the tokens of a PHP rules-array item into strings. A key must evaluate fully to a string.
 * A value falls back from its string, to the items of a rule array joined with "|", to its source
 * text with blanks collapsed. joined_value and operand_value call each other, splitting on
 * top-level `.` and unwrapping whole parentheses, while class constants and enum cases go to the
 * ItemNames given; with a null one they are unknown. Each public entry point lexes its [begin,
 * end) range once and then works on token indices.
 */
#include "commands/scanner/rule_items.hpp"

#include <vector>

#include "commands/scanner/php_text.hpp"

namespace corvane::scanner {

namespace {

using Tokens = std::vector<PhpLexeme>;

bool is_text(std::string_view code, const PhpLexeme& token, std::string_view text) {
  return token.in(code) == text;
}

// The index of the token that closes the bracket opened at `open`, or `tokens.size()`.
std::size_t closing_of(const Tokens& tokens, std::size_t open, std::size_t last) {
  // Depth counts Open and Close tokens by kind alone; the token at `open` raises it to 1, so the
  // first Close that returns it to 0 is the match. No match before `last` answers tokens.size(),
  // which callers read as "left open".
  int depth = 0;
  for (std::size_t i = open; i < last; ++i) {
    if (tokens[i].kind == PhpLexemeKind::Open) ++depth;
    if (tokens[i].kind == PhpLexemeKind::Close && --depth == 0) return i;
  }
  return tokens.size();
}

// Calls `piece(first, last)` for each run of [first, last) between top-level tokens `split`.
template <class Piece>
void split_top_level(std::string_view code, const Tokens& tokens, std::size_t first,
                     std::size_t last, std::string_view split, Piece piece) {
  int depth = 0;
  std::size_t from = first;
  for (std::size_t i = first; i < last; ++i) {
    if (tokens[i].kind == PhpLexemeKind::Open) ++depth;
    if (tokens[i].kind == PhpLexemeKind::Close) --depth;
    if (depth == 0 && is_text(code, tokens[i], split)) {
      piece(from, i);
      from = i + 1;
    }
  }
  // The last run is always passed, even when empty: `a, b,` gives a, b and an empty piece, so
  // callers must skip from == to.
  piece(from, last);
}

// A whole decimal, hexadecimal, octal or binary literal as PHP writes it in a string.
std::optional<std::string> whole_number(std::string_view written) {
  // Underscore separators are dropped first, so `1_000` reads as 1000.
  std::string digits;
  for (const char c : written) {
    if (c != '_') digits += c;
  }
  int base = 10;
  std::size_t from = 0;
  if (digits.size() > 2 && digits[0] == '0') {
    // OR-ing 0x20 lowercases the letter, so both 0X1F and 0x1f read as base 16 and give "31".
    const char mark = static_cast<char>(digits[1] | 0x20);
    if (mark == 'x') base = 16;
    if (mark == 'b') base = 2;
    if (mark == 'o') base = 8;
    if (base != 10) from = 2;
  }
  // A leading 0 with more digits after it is octal: "017" becomes base 8 from index 1 and gives
  // "15". A lone "0" stays decimal.
  if (base == 10 && digits.size() > 1 && digits[0] == '0') {
    base = 8;
    from = 1;
  }
  unsigned long long value = 0;
  for (std::size_t i = from; i < digits.size(); ++i) {
    const char c = static_cast<char>(digits[i] | 0x20);
    // A character that is not a digit of the base, such as the `.` of `1.5` or the `e` of `1e3`
    // (14 ≥ 10), rejects the literal.
    int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99);
    if (digit >= base) return std::nullopt;
    // The base is at most 16, so any value up to 2^59−1, times the base plus a digit, still fits
    // in 64 bits.
    if (value > (~0ULL >> 5)) return std::nullopt;  // PHP would make it a float
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  if (value > 0x7fffffffffffffffULL) return std::nullopt;
  return std::to_string(value);
}

std::optional<std::string> operand_value(std::string_view code, const Tokens& tokens,
                                         std::size_t first, std::size_t last, ItemNames* names,
                                         int depth);

// The string of [first, last): operands joined by top-level `.`.
std::optional<std::string> joined_value(std::string_view code, const Tokens& tokens,
                                        std::size_t first, std::size_t last, ItemNames* names,
                                        int depth) {
  if (first >= last) return std::nullopt;
  std::optional<std::string> out = std::string();
  split_top_level(code, tokens, first, last, ".", [&](std::size_t from, std::size_t to) {
    // Once one operand is unknown, the whole string is, and the later operands are skipped. For
    // example, `'max:' . 255` gives "max:" and "255", so "max:255".
    if (!out) return;
    const auto part = operand_value(code, tokens, from, to, names, depth);
    if (!part) {
      out.reset();
      return;
    }
    *out += *part;
  });
  return out;
}

std::optional<std::string> operand_value(std::string_view code, const Tokens& tokens,
                                         std::size_t first, std::size_t last, ItemNames* names,
                                         int depth) {
  const std::size_t count = last - first;
  if (count == 0) return std::nullopt;
  const PhpLexeme& head = tokens[first];
  if (count == 1 && head.kind == PhpLexemeKind::String) {
    return head.closed ? php_string_value(head.in(code)) : std::nullopt;
  }
  if (count == 1 && head.kind == PhpLexemeKind::Number) return whole_number(head.in(code));
  // Parentheses around a string; a bound on their depth keeps the reading linear.
  if (head.kind == PhpLexemeKind::Open && is_text(code, head, "(") && depth < 32 &&
      closing_of(tokens, first, last) == last - 1) {
    // The group is taken only when its `(` closes at the last token of the range.
    return joined_value(code, tokens, first + 1, last - 1, names, depth + 1);
  }
  if (!names || head.kind != PhpLexemeKind::Name || count < 3 ||
      !is_text(code, tokens[first + 1], "::") || tokens[first + 2].kind != PhpLexemeKind::Name) {
    return std::nullopt;
  }
  const std::string_view written = head.in(code);
  const std::string_view member = tokens[first + 2].in(code);
  // `X::NAME` is sent to constant(); `X::class` has three tokens too, but stays unknown.
  if (count == 3 && member != "class") return names->constant(written, member);
  if (count == 5 &&
      (is_text(code, tokens[first + 3], "->") || is_text(code, tokens[first + 3], "?->")) &&
      is_text(code, tokens[first + 4], "value")) {
    return names->enum_value(written, member);
  }
  return std::nullopt;
}

std::string rule_text_of_tokens(std::string_view code, const Tokens& tokens, std::size_t first,
                                std::size_t last, ItemNames* names) {
  if (first >= last) return {};
  // A value that builds a string wins, so `'required|max:5'` comes back unchanged.
  if (auto value = joined_value(code, tokens, first, last, names, 0)) return std::move(*value);
  // A rule array, `[...]` or `array(...)`, the whole value; one left open reads to the end.
  std::size_t open = tokens.size();
  if (is_text(code, tokens[first], "[")) {
    open = first;
  } else if (is_text(code, tokens[first], "array") && first + 1 < last &&
             is_text(code, tokens[first + 1], "(")) {
    open = first + 1;
  }
  if (open < last) {
    const std::size_t close = closing_of(tokens, open, last);
    // The array is taken only when it is the whole value or is left open to the end. `[...] +
    // $more` closes earlier, so it falls through to the source text.
    if (close == last - 1 || close == tokens.size()) {
      const std::size_t inside_end = close == tokens.size() ? last : close;
      std::string text;
      split_top_level(
          code, tokens, open + 1, inside_end, ",", [&](std::size_t from, std::size_t to) {
            if (from >= to) return;
            auto item = joined_value(code, tokens, from, to, names, 0);
            if (!text.empty()) text += '|';
            // `['required', 'max:' . 255, new Foo]` gives "required|max:255|new Foo". Empty items,
            // such as the one after a trailing comma, are skipped.
            text += item ? *item : collapsed_source(code, tokens[from].begin, tokens[to - 1].end);
          });
      return text;
    }
  }
  return collapsed_source(code, tokens[first].begin, tokens[last - 1].end);
}

}  // namespace

std::string collapsed_source(std::string_view code, std::size_t begin, std::size_t end) {
  std::string out;
  std::size_t at = begin;
  while (at < end) {
    const PhpLexeme lexeme = php_lexeme_at(code, at);
    const std::size_t stop = std::min(lexeme.end, end);
    if (lexeme.kind == PhpLexemeKind::Blank || lexeme.kind == PhpLexemeKind::Comment) {
      // A blank or comment lexeme becomes a space, but only after some text and only when it ends
      // before `end`. A string is one lexeme, so the blanks inside it are kept.
      if (!out.empty() && stop < end) out += ' ';
    } else {
      out.append(code.substr(at, stop - at));
    }
    at = stop;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::optional<std::string> string_value_of(std::string_view code, std::size_t begin,
                                           std::size_t end, ItemNames* names) {
  const Tokens tokens = php_code_lexemes(code, begin, end);
  return joined_value(code, tokens, 0, tokens.size(), names, 0);
}

std::string rule_text_of(std::string_view code, std::size_t begin, std::size_t end,
                         ItemNames* names) {
  const Tokens tokens = php_code_lexemes(code, begin, end);
  return rule_text_of_tokens(code, tokens, 0, tokens.size(), names);
}

namespace {

std::optional<RuleEntry> item_of_tokens(std::string_view code, const Tokens& tokens,
                                        std::size_t first, std::size_t last, ItemNames* names) {
  // The top-level `=>` parts the key from the value.
  int depth = 0;
  // The first top-level `=>` is taken, so in `'a' => fn() => 1` the key is 'a'.
  std::size_t arrow = last;
  for (std::size_t i = first; i < last; ++i) {
    if (tokens[i].kind == PhpLexemeKind::Open) ++depth;
    if (tokens[i].kind == PhpLexemeKind::Close) --depth;
    if (depth == 0 && is_text(code, tokens[i], "=>")) {
      arrow = i;
      break;
    }
  }
  // An item without `=>`, such as `'required'` in a list, has no key.
  if (arrow == last || arrow == first) return std::nullopt;
  // A whole number alone is an integer key, never a field's name.
  if (arrow == first + 1 && tokens[first].kind == PhpLexemeKind::Number) return std::nullopt;
  auto key = joined_value(code, tokens, first, arrow, names, 0);
  // A pattern like `'items.*'` is kept; only the bare wildcard is refused.
  if (!key || key->empty() || key->front() == ' ' || key->front() == '\t' || key->front() == '\n' ||
      *key == "*") {
    return std::nullopt;
  }
  return RuleEntry{std::move(*key), rule_text_of_tokens(code, tokens, arrow + 1, last, names)};
}

}  // namespace

std::optional<RuleEntry> read_rule_item(std::string_view code, std::size_t begin, std::size_t end,
                                        ItemNames* names) {
  const Tokens tokens = php_code_lexemes(code, begin, end);
  return item_of_tokens(code, tokens, 0, tokens.size(), names);
}

std::vector<RuleEntry> read_rule_items(std::string_view code, std::size_t begin, std::size_t end,
                                       ItemNames* names) {
  const Tokens tokens = php_code_lexemes(code, begin, end);
  std::vector<RuleEntry> entries;
  // Keyless or unknown items are dropped, and repeated keys are all kept in text order.
  split_top_level(code, tokens, 0, tokens.size(), ",", [&](std::size_t from, std::size_t to) {
    if (auto entry = item_of_tokens(code, tokens, from, to, names)) {
      entries.push_back(std::move(*entry));
    }
  });
  return entries;
}

}  // namespace corvane::scanner
