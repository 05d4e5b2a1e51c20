// The lexical step's tokens: kinds and ends, and the values of strings, held to PHP's own
// tokenizer and to PHP's own reading of each string.
#include <gtest/gtest.h>

#include <random>

#include "commands/scanner/php_text.hpp"
#include "php_reference.hpp"

namespace corvane::scanner {
namespace {

using Kind = PhpLexemeKind;

// Gives the lowercase word each kind shows in the expected token lines. "?" is returned only for a
// value outside the listed enumerators.
std::string kind_name(Kind kind) {
  switch (kind) {
    case Kind::Blank:
      return "blank";
    case Kind::Comment:
      return "comment";
    case Kind::String:
      return "string";
    case Kind::Name:
      return "name";
    case Kind::Variable:
      return "variable";
    case Kind::Number:
      return "number";
    case Kind::Operator:
      return "operator";
    case Kind::Open:
      return "open";
    case Kind::Close:
      return "close";
    case Kind::Other:
      return "other";
  }
  return "?";
}

// Every token of `text` as "kind text".
std::vector<std::string> described_tokens(std::string_view text) {
  std::vector<std::string> out;
  // Each lexeme starts where the last one ended, so the loop moves forward only while each lexeme
  // ends past its start.
  for (std::size_t at = 0; at < text.size();) {
    const PhpLexeme lexeme = php_lexeme_at(text, at);
    // The text of a blank lexeme follows the separating space, so a single space shows as "blank"
    // plus two spaces.
    out.push_back(kind_name(lexeme.kind) + " " + std::string(lexeme.in(text)));
    at = lexeme.end;
  }
  return out;
}

// Longer operators are read as one token ("?\?=", "<=>", "?->", "..."), but "?:" comes out as "?"
// and ":", and "#[" is an operator while "# c" is a comment that stops before its newline. An
// unterminated "'open" stays one string token up to the end of the text.
TEST(PhpLexemeAt, TellsOperatorsApartWhole) {
  const struct {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"$a+=1", {"variable $a", "operator +=", "number 1"}},
      {"$a++ + $b",
       {"variable $a", "operator ++", "blank  ", "operator +", "blank  ", "variable $b"}},
      {"$x?->y ?: $z",
       {"variable $x", "operator ?->", "name y", "blank  ", "operator ?", "operator :", "blank  ",
        "variable $z"}},
      {"$a ?\?= $b ?? c",
       {"variable $a", "blank  ", "operator ?\?=", "blank  ", "variable $b", "blank  ",
        "operator ??", "blank  ", "name c"}},
      {"a===b!==c<=>d",
       {"name a", "operator ===", "name b", "operator !==", "name c", "operator <=>", "name d"}},
      {"'k'=>[...$r]",
       {"string 'k'", "operator =>", "open [", "operator ...", "variable $r", "close ]"}},
      {"$r['k'] .= '|x';",
       {"variable $r", "open [", "string 'k'", "close ]", "blank  ", "operator .=", "blank  ",
        "string '|x'", "other ;"}},
      {"\\App\\Rule::in(1.5e3)",
       {"name \\App\\Rule", "operator ::", "name in", "open (", "number 1.5e3", "close )"}},
      {"#[A] # c\n// d\n/* e */x",
       {"operator #[", "name A", "close ]", "blank  ", "comment # c", "blank \n", "comment // d",
        "blank \n", "comment /* e */", "name x"}},
      {"0x1F_0 .5 1_000", {"number 0x1F_0", "blank  ", "number .5", "blank  ", "number 1_000"}},
      {"'open", {"string 'open"}},
  };
  // Whole lists are compared, so a failure shows every token of the text at once.
  for (const auto& c : cases) EXPECT_EQ(described_tokens(c.text), c.tokens) << c.text;
}

TEST(PhpStringValue, ReadsEscapesAndLeavesInterpolationUnknown) {
  const struct {
    const char* token;
    std::optional<std::string> value;
  } cases[] = {
      {"'a\\'b\\\\c\\n'", "a'b\\c\\n"},
      {"\"regex:/^[a-z']+$/i\"", "regex:/^[a-z']+$/i"},
      {"\"tab\\there\\x41\\101\\u{e9}\\q\"",
       "tab\there\x41"
       "A\xc3\xa9\\q"},
      {"\"items.$i\"", std::nullopt},
      {"\"{$x}\"", std::nullopt},
      {"\"cost: $\"", "cost: $"},
      {"'open", std::nullopt},
      {"`ls`", std::nullopt},
      {"<<<'EOT'\n  a\n    b\n  EOT", "a\n  b"},
      {"<<<EOT\nx\\ty\nEOT", "x\ty"},
  };
  for (const auto& c : cases) EXPECT_EQ(php_string_value(c.token), c.value) << c.token;
}

// Generated code against `token_get_all`: the same tokens at the same places, of the same kinds,
// and every string of the same value as PHP gives it.
TEST(PhpLexemeAt, GeneratedCodeTokensAsPhpDoes) {
  // The pieces are names, keywords, variables, numbers, strings with escapes and the other quote
  // inside, operators, brackets, comments, an attribute opening, and whitespace.
  const char* pieces[] = {
      "foo",        "App\\Rules\\Upper",
      "\\Foo",      "array",
      "fn",         "match",
      "$rules",     "$this",
      "10",         "1.5",
      "0x1f",       "1e3",
      ".5",         "1_000",
      "'a'",        "'it\\'s'",
      "'\\\\'",     "\"a\\tb\"",
      "\"x\\\"y\"", "\"\\u{41}\"",
      "'a\"b'",     "\"a'b\"",
      "=",          "==",
      "===",        "=>",
      "->",         "?->",
      "::",         "?",
      ":",          "??",
      "?\?=",       "+",
      "++",         "+=",
      "-",          "--",
      ".",          ".=",
      "...",        "*",
      "**",         "!",
      "!=",         "!==",
      "&&",         "||",
      "|",          "&",
      "%",          "^",
      "~",          ">",
      ">=",         "<=",
      "<=>",        "(",
      ")",          "[",
      "]",          "{",
      "}",          ",",
      ";",          "@",
      "// c\n",     "# c\n",
      "/* c */",    "#[",
      "\n",         "\t",
  };
  // A fixed seed gives the same 400 texts on every run, so a failing text can be reproduced.
  std::mt19937 random(4711);
  Json texts = Json::array();
  for (int round = 0; round < 400; ++round) {
    std::string text;
    // From 1 to 14 pieces per text.
    for (int n = 1 + static_cast<int>(random() % 14); n > 0; --n) {
      std::string piece = pieces[random() % std::size(pieces)];
      // `?>` would end the PHP code.
      if (!text.empty() && text.back() == '?' && piece.front() == '>') text += ' ';
      // After `->` PHP looks for a property name and reads `#[` as a comment: no rules write it.
      if (text.ends_with("->") && piece.front() == '#') continue;
      // Two pieces written together read as PHP reads them: that is part of what is held.
      text += piece;
      // Roughly one piece in three gets a space after it; the others are glued to the next piece.
      if (random() % 3 == 0) text += ' ';
    }
    texts.push_back(text);
  }
  // The script puts "<?php " in front of each text and drops the first token, which is the open
  // tag. Each token becomes [name, text, value]: single-character tokens get an empty name, and
  // only constant strings get a value, which PHP itself works out with eval.
  const Json php = testing::run_php_reference(R"(
$out = [];
foreach (json_decode(file_get_contents($argv[1]), true) as $text) {
  $tokens = [];
  foreach (array_slice(token_get_all('<?php ' . $text), 1) as $t) {
    if (is_array($t)) {
      $name = token_name($t[0]);
      $value = null;
      if ($t[0] === T_CONSTANT_ENCAPSED_STRING) $value = eval('return ' . $t[1] . ';');
      $tokens[] = [$name, $t[1], $value];
    } else {
      $tokens[] = ['', $t, null];
    }
  }
  $out[] = $tokens;
}
echo json_encode($out);
)",
                                              texts);
  // ASSERT because php[i] is read below for every text, which needs one answer per text.
  ASSERT_TRUE(php.is_array());
  ASSERT_EQ(php.size(), texts.size());
  // Maps a PHP token to the lexer's kind. Only the token names listed get their own kind, brackets
  // are decided by their text, and the listed single characters are Other. Anything else is a Name
  // when its first byte is a name byte or a backslash (keywords such as array, fn and match, and
  // qualified names), and an Operator otherwise (such as "==" and "#[").
  const auto expected_kind = [](const std::string& name, const std::string& text) {
    if (name == "T_WHITESPACE") return Kind::Blank;
    if (name == "T_COMMENT" || name == "T_DOC_COMMENT") return Kind::Comment;
    if (name == "T_CONSTANT_ENCAPSED_STRING") return Kind::String;
    if (name == "T_VARIABLE") return Kind::Variable;
    if (name == "T_LNUMBER" || name == "T_DNUMBER") return Kind::Number;
    if (text == "(" || text == "[" || text == "{") return Kind::Open;
    if (text == ")" || text == "]" || text == "}") return Kind::Close;
    if (text == "," || text == ";" || text == "@" || text == "$" || text == "\\") {
      return Kind::Other;
    }
    // Guards `front()` against an empty token text.
    const char first = text.empty() ? '\0' : text.front();
    if (is_php_name_byte(first) || first == '\\') return Kind::Name;
    return Kind::Operator;
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string text = texts[i].get<std::string>();
    std::vector<std::string> expected, got;
    for (const auto& token : php[i]) {
      const std::string name = token[0].get<std::string>();
      const std::string piece = token[1].get<std::string>();
      std::string line = kind_name(expected_kind(name, piece)) + " " + piece;
      // PHP gives a value (as a string) only for constant strings, so only those lines get " =
      // value".
      if (token[2].is_string()) line += " = " + token[2].get<std::string>();
      expected.push_back(line);
    }
    for (std::size_t at = 0; at < text.size();) {
      const PhpLexeme lexeme = php_lexeme_at(text, at);
      std::string line = kind_name(lexeme.kind) + " " + std::string(lexeme.in(text));
      if (lexeme.kind == Kind::String) {
        // The native value is added only when `php_string_value` gives one. A string it leaves
        // unknown therefore shows without " = ", and the line differs from PHP's.
        if (const auto value = php_string_value(lexeme.in(text))) line += " = " + *value;
      }
      got.push_back(line);
      at = lexeme.end;
    }
    // A failure prints the generated text, so the case can be tried by hand.
    EXPECT_EQ(got, expected) << text;
  }
}

}  // namespace
}  // namespace corvane::scanner
