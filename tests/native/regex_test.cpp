// The RE2 wrapper: Unicode classes through the translation, leftmost-first and lazy matching,
// searches from an offset, and quoting of spliced names.
#include <gtest/gtest.h>

#include "support/regex.hpp"

namespace corvane {
namespace {

Regex compiled(std::string_view pattern) {
  auto regex = compile_regex(pattern);
  EXPECT_TRUE(regex.ok()) << pattern << ": " << (regex ? "" : regex.error());
  return std::move(regex).value();
}

TEST(TranslatePattern, RewritesOnlyTheClassesRe2ReadsAsAscii) {
  struct Case {
    const char* pattern;
    const char* expected;
  };
  const std::string word = R"([\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}])";
  const Case cases[] = {
      {R"([\s\S]*?)", "(?s:.)*?"}, {R"(a\\w)", R"(a\\w)"},  // an escaped backslash, then a plain w
      {R"([^\]]*)", R"([^\]]*)"},  // an escaped bracket does not end the class
      {R"([]a])", R"([]a])"},      // a leading ] is a member
      {R"(\$\{)", R"(\$\{)"},      {R"(\d\b)", R"(\d\b)"},
  };
  for (const auto& c : cases) {
    const std::string out = translate_pattern(c.pattern);
    EXPECT_TRUE(out.starts_with(c.expected)) << c.pattern << " -> " << out;
  }
  EXPECT_EQ(translate_pattern(R"(\w+)"), word + "+");
  EXPECT_EQ(translate_pattern(R"(\\\w)"), R"(\\)" + word);
  // Inside a class the members are spliced without their own brackets.
  EXPECT_EQ(translate_pattern(R"([\w.*])"), R"([\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}.*])");
  EXPECT_NE(translate_pattern(R"(\S)").find("[^"), std::string::npos);
}

TEST(CompileRegex, WordAndSpaceAreUnicode) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {R"(^\w+$)", "größe", true},
      {R"(^\w+$)", "名前_1", true},
      {R"(^\w+$)", "a-b", false},
      {R"(^a\sb$)", "a\u00A0b", true},  // no-break space
      {R"(^a\sb$)", "a\u3000b", true},  // ideographic space
      {R"(^a\Sb$)", "a\u00A0b", false},
      {R"(^[\w.*]+$)", "ä.*", true},
      {R"(^[\s\S]+$)", "line\nbreak", true},
      {R"(^.+$)", "line\nbreak", false},  // "." stops at a line feed
      {R"(^a$)", "a\n", false},           // "$" is the very end only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compiled(c.pattern).is_match(c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(CompileRegex, LeftmostFirstLazyAndOffsets) {
  const Regex alternation = compiled("a|ab");
  EXPECT_EQ(alternation.find("ab")->end, 1u);  // the first alternative wins, not the longest
  const Regex lazy = compiled(R"(\[([\s\S]*?)\])");
  EXPECT_EQ(lazy.find("[x] [y]")->group(1), "x");

  // "^" keeps meaning the start of the whole text when a search starts later.
  const Regex anchored = compiled(R"((?:^|=)v)");
  EXPECT_FALSE(anchored.find("vv", 1).has_value());
  EXPECT_EQ(anchored.find("v=v", 1)->start, 1u);

  const auto all = compiled(R"(\{(\w+)\??\})").find_all("/a/{x}/{y?}/{z-z}");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].group(1), "x");
  EXPECT_EQ(all[1].group(1), "y");

  const auto optional_group = compiled(R"(\$\{(\w+)\}|\$(\w+))").find("$HOST");
  ASSERT_TRUE(optional_group);
  EXPECT_FALSE(optional_group->groups[1].has_value());
  EXPECT_EQ(optional_group->group(2), "HOST");
}

TEST(CompileRegex, EmptyMatchesStillAdvance) {
  EXPECT_EQ(compiled("x*").find_all("ab").size(), 3u);
  EXPECT_EQ(compiled("x*").find_all("äb").size(), 3u);  // steps over whole characters
}

TEST(CompileRegex, InvalidPatternAnswersTheEngineText) {
  const auto broken = compile_regex("(unclosed");
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("missing )"), std::string::npos) << broken.error();
}

TEST(QuoteRegex, EveryCharacterMatchesItself) {
  for (const std::string name : {"a.b", "store(", "x\\w", "b@c", "$x{1}", "ünï", "a|b*+?[]^"}) {
    const Regex regex = compiled("^" + quote_regex(name) + "$");
    EXPECT_TRUE(regex.is_match(name)) << name;
    EXPECT_FALSE(regex.is_match(name + "x")) << name;
  }
  const std::string with_nul("a\0b", 3);
  EXPECT_TRUE(compiled("^" + quote_regex(with_nul) + "$").is_match(with_nul));
  EXPECT_FALSE(compiled("^" + quote_regex(with_nul) + "$").is_match("a"));
}

TEST(CompileRegex, LargeInputsStayLinear) {
  // A lazy body over a 5 MB text without the closing part: backtracking engines blow up here.
  const std::string text = "function rules() " + std::string(5'000'000, ' ');
  const Regex regex = compiled(R"(function\s+rules\s*\(\s*\)[\s\S]*?return\s*\[([\s\S]*?)\];)");
  EXPECT_FALSE(regex.is_match(text));
}

}  // namespace
}  // namespace corvane
