// The fixed analysis patterns on the texts they are written for.
#include <gtest/gtest.h>

#include <thread>

#include "commands/runtime/artisan_command.hpp"
#include "commands/scanner/patterns.hpp"

namespace corvane::scanner {
namespace {

struct Capture {
  const char* label;
  const LazyRegex* pattern;
  const char* text;
  std::vector<std::string> first_groups;  // empty: no match
};

TEST(Patterns, FirstMatchCaptures) {
  const Capture cases[] = {
      {"input with a default",
       &RE_REQUEST_INPUT,
       "$request->input('user.name', 'x')",
       {"user.name"}},
      {"input of a variable", &RE_REQUEST_INPUT, "$request->input($key)", {}},
      {"request() helper", &RE_REQUEST_GET, "request()->get(\"page\")", {"page"}},
      {"only variadic", &RE_REQUEST_ONLY_VARIADIC, "$request->only('a', 'b')", {"'a', 'b'"}},
      {"only array", &RE_REQUEST_ONLY_ARRAY, "$request->only(['a', 'b'])", {"'a', 'b'"}},
      {"read named with a dash", &RE_REQUEST_GET, "$request->get('run-backup')", {"run-backup"}},
      {"method of the class", &RE_METHOD_CALL, "$this -> check($r, $x)", {"$this", "", "check"}},
      {"method of a named class",
       &RE_METHOD_CALL,
       "\\App\\Support\\Validation::check($r)",
       {"", "\\App\\Support\\Validation", "check"}},
      {"a variable's method is none", &RE_METHOD_CALL, "$request->validate($r)", {}},
  };
  for (const auto& c : cases) {
    // The pattern is reached with `->` on the LazyRegex it points to; `find` answers the first
    // match, or an empty optional when there is none.
    const auto match = (*c.pattern)->find(c.text);
    if (c.first_groups.empty()) {
      EXPECT_FALSE(match.has_value()) << c.label;
      continue;
    }
    // ASSERT rather than EXPECT: the loop below reads `match->group`, which needs a match to be
    // there.
    ASSERT_TRUE(match.has_value()) << c.label;
    for (std::size_t i = 0; i < c.first_groups.size(); ++i) {
      // Expected groups are counted from 1, so index i of the list is compared with group i + 1.
      // For "$this -> check($r, $x)", groups 1 to 3 must be "$this", "" and "check": the
      // alternative for a named class did not take part, and it reads as an empty string.
      EXPECT_EQ(match->group(i + 1), c.first_groups[i]) << c.label;
    }
  }
}

// The validate openings end where the rules argument begins; that argument is then read up to
// its own closing bracket, so a nested `Rule::in([...])` or a messages array after it is no
// concern of the pattern.
TEST(Patterns, ValidateOpeningsEndWhereTheRulesBegin) {
  // A case for a validate opening. `rest` is the text that must follow the match, and nullptr
  // means the pattern must not match at all.
  const struct {
    const char* label;
    const LazyRegex* pattern;
    const char* text;
    const char* rest;  // nothing: no match
  } cases[] = {
      {"request validate", &RE_VALIDATE_CALL, "$request->validate(['a' => 'b'])", "['a' => 'b'])"},
      {"request() helper", &RE_VALIDATE_CALL, "request()->validate($rules)", "$rules)"},
      {"$this->validate with any variable", &RE_VALIDATE_CALL,
       "$this->validate($req, ['a' => 'b'])", " ['a' => 'b'])"},
      {"$this->validate with the request() helper", &RE_VALIDATE_CALL,
       "$this->validate(request(), ['a' => 'b'])", " ['a' => 'b'])"},
      {"another variable's validate is not a call", &RE_VALIDATE_CALL,
       "$req->validate(['a' => 'b'])", nullptr},
      {"helper at the start", &RE_VALIDATE_HELPER, "validate(['a' => 'x'])", "['a' => 'x'])"},
      {"helper after =", &RE_VALIDATE_HELPER, "$v=validate(['a' => 'x'])", "['a' => 'x'])"},
      {"helper not after ->", &RE_VALIDATE_HELPER, "$x->validate(['a' => 'x'])", nullptr},
  };
  for (const auto& c : cases) {
    const std::string_view text = c.text;
    const auto match = (*c.pattern)->find(text);
    if (!c.rest) {
      EXPECT_FALSE(match.has_value()) << c.label;
      continue;
    }
    ASSERT_TRUE(match.has_value()) << c.label;
    // `end` is the offset just past the match, so the remainder is the rules argument with its
    // closing parenthesis. For "$this->validate($req, ['a' => 'b'])" the match takes the comma, so
    // the remainder starts with the space before "[".
    EXPECT_EQ(text.substr(match->end), c.rest) << c.label;
  }
}

TEST(Patterns, RouteParametersAndDockerNames) {
  // The "?" of an optional parameter stays outside group 1: "{post?}" yields "post".
  const auto params = RE_ROUTE_PARAMS->find_all("/users/{user}/posts/{post?}");
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[1].group(1), "post");
  // A dash is not allowed in a parameter name, so "{path-name}" yields no parameter at all rather
  // than a cut one.
  EXPECT_TRUE(RE_ROUTE_PARAMS->find_all("/files/{path-name}").empty());

  // A name may begin with a letter or a digit, and dots, underscores and dashes may follow.
  for (const char* good : {"my_app.web-1", "a", "9lives"}) {
    EXPECT_TRUE(runtime::RE_DOCKER_NAME->is_match(good)) << good;
  }
  // The last case is built with an explicit length of 3 so the NUL byte and the "b" after it stay
  // in the string; `is_match` must judge the whole text, not stop at the NUL.
  for (const std::string& bad :
       std::vector<std::string>{"-web", ".web", "web app", "", "a;b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(runtime::RE_DOCKER_NAME->is_match(bad)) << bad;
  }
}

TEST(Patterns, ValidatorOpeningNeedsAStartSpaceEqualsOrParenthesis) {
  EXPECT_TRUE(RE_VALIDATOR_MAKE->is_match("Validator::make($a, [])"));
  EXPECT_TRUE(RE_VALIDATOR_MAKE->is_match("validator ($a)"));
  // Preceded by "->", "validator(" is a method of some object, not the helper, so it must not
  // match.
  EXPECT_FALSE(RE_VALIDATOR_MAKE->is_match("$this->validator($a)"));
  EXPECT_TRUE(RE_VALIDATOR_MAKE->is_match("$request->validateWithBag('deletion', [])"));
}

// Eight threads use RE_ROUTE_PARAMS for the first time together. Each writes only its own slot of
// `found`, so no lock is needed, and each must count three parameters: "{a}", "{b}" and "{c?}".
TEST(Patterns, FirstUseFromManyThreadsCompilesOnce) {
  std::vector<std::thread> threads;
  std::vector<int> found(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&found, i] {
      found[i] = static_cast<int>(RE_ROUTE_PARAMS->find_all("{a}/{b}/{c?}").size());
    });
  }
  // Every thread is joined before `found` is read, so all eight writes are seen.
  for (auto& thread : threads) thread.join();
  for (int count : found) EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace corvane::scanner
