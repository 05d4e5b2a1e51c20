// Brace, bracket and call-argument scanning over PHP strings and comments.
#include <gtest/gtest.h>

#include "commands/scanner/php_text.hpp"

namespace corvane::scanner {
namespace {

TEST(MatchPhpBrace, SkipsBracesInStringsAndComments) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t start;
    std::optional<std::string> body;
  };
  const std::string nested = "{ if ($a) { echo '}'; } // }\nreturn 1; }";
  const Case cases[] = {
      {"string and line comment", nested, 1, nested.substr(1, nested.size() - 2)},
      {"block comment", "{ /* } */ x }", 1, " /* } */ x "},
      {"escaped quote", R"({ "a\"}" })", 1, R"( "a\"}" )"},
      {"empty body", "{}", 1, ""},
      {"missing close", "{ if (x) { }", 1, std::nullopt},
      {"unterminated block comment", "{ /* }", 1, std::nullopt},
      {"unterminated string", "{ 'abc }", 1, std::nullopt},
      {"line comment to the end", "{ // }", 1, std::nullopt},
      {"start at the end", "{", 1, std::nullopt},
      {"hash comments are code", "{ # {\n }", 1, std::nullopt},
      {"hash comment counted", "{ # {\n } }", 1, " # {\n } "},
      {"multi-byte text passes", "{ 'ä}' ü }", 1, " 'ä}' ü "},
  };
  for (const auto& c : cases) {
    const auto body = match_php_brace(c.text, c.start);
    if (!c.body) {
      EXPECT_FALSE(body.has_value()) << c.label;
    } else {
      ASSERT_TRUE(body.has_value()) << c.label;
      EXPECT_EQ(*body, *c.body) << c.label;
    }
  }
}

TEST(FindPhpExpressionEnd, FindsTheClosingBracketAtDepthOne) {
  const std::string text = "'a' => ['x', ']'], 'b' => 'y'] + $more";
  EXPECT_EQ(find_php_expression_end(text), text.find("] + $more"));
  EXPECT_EQ(find_php_expression_end("'a' => 'x' // ]"), std::nullopt);
  EXPECT_EQ(find_php_expression_end("'a' /* ] */ ]"), 12u);
  EXPECT_EQ(find_php_expression_end("(]"), 1u);  // parentheses are not counted
  EXPECT_EQ(find_php_expression_end("[["), std::nullopt);
}

TEST(ArrayEnds, AnswersAsAScanFromEachPositionWould) {
  const char* texts[] = {
      "'a' => ['x', ']'], 'b' => 'y'] + $more",
      "'a' => [\n  'required',\n  Rule::in(['x', 'y']),\n],\n'b' => ['z'\n]]",
      "'a' => 'x' // ]\n] ]",
      "'a' => 'x' // ]",
      "] ] [ 'unclosed \\' ] \" ] [ /* ] */ ]",
      "'s' => \"it's ] here\", 'n' => [[[]]], ] /* open",
      "",
      "]]]][[[[",
  };
  for (const std::string_view text : texts) {
    const ArrayEnds ends(text);
    for (std::size_t start = 0; start <= text.size() + 1; ++start) {
      const auto expected =
          start <= text.size() ? find_php_expression_end(text.substr(start)) : std::nullopt;
      EXPECT_EQ(ends.find_end(start), expected) << text << " from " << start;
    }
  }
}

TEST(SplitCallArguments, TakesTheRulesArrayOfEachCall) {
  using Texts = std::vector<std::string_view>;
  const struct {
    const char* label;
    const char* text;
    Texts arrays;
  } cases[] = {
      {"messages after the rules",
       "$v = Validator::make($request->all(), ['name' => 'required'], ['name.required' => 'N']);",
       {"'name' => 'required'"}},
      {"comma inside a nested call",
       "validator(array_merge($a, $b), ['x' => 'integer'])",
       {"'x' => 'integer'"}},
      {"rules in a variable, array later",
       "Validator::make($data, $rules);\n$x = ['a' => 'b'];",
       {"'a' => 'b'"}},
      {"rules in a variable, no array", "Validator::make($data, $rules);", {}},
      {"no second argument", "Validator::make($data)", {}},
      {"two calls",
       "Validator::make($a, ['x' => 'y']); validator($b, ['z' => 'w']);",
       {"'x' => 'y'", "'z' => 'w'"}},
      {"method call is not found", "$this->validator($a, ['x' => 'y'])", {}},
      {"comma in a string", "Validator::make(['a,b'], ['c' => 'd'])", {"'c' => 'd'"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_call_arguments(c.text), c.arrays) << c.label;
  }
}

}  // namespace
}  // namespace corvane::scanner
