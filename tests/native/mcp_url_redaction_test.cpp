// The masking of URLs in the MCP server's log lines: the same rule as the interface's, held by
// the one table of cases that the interface's suite reads too.
#include <gtest/gtest.h>

#include "mcp_server/url_redaction.hpp"
#include "support/json.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

const Json& cases() {
  static const Json table = [] {
    auto parsed = parse_json(read_file(source_dir() / "tests/fixtures/url_redaction_cases.json"));
    EXPECT_TRUE(parsed.ok()) << (parsed ? "" : parsed.error());
    return parsed ? *parsed : Json::object();
  }();
  return table;
}

std::string route_of(const Json& c) {
  return c.value("route", std::string());
}

// Each case of one table, masked once and masked again.
void expect_masked(std::string_view table, std::string_view input,
                   std::string (*mask)(std::string_view, std::string_view)) {
  ASSERT_FALSE(cases()[table].empty());
  for (const auto& c : cases()[table]) {
    const std::string label = c["label"].get<std::string>();
    const std::string expected = c["expected"].get<std::string>();
    EXPECT_EQ(mask(c[input].get<std::string>(), route_of(c)), expected) << label;
    EXPECT_EQ(mask(expected, route_of(c)), expected) << "masked twice: " << label;
  }
}

TEST(McpUrlRedaction, MasksEachUrlOfTheSharedTable) {
  expect_masked("urls", "url", mcp::redact_url);
}

TEST(McpUrlRedaction, MasksEachUrlInsideTheTextsOfTheSharedTable) {
  expect_masked("texts", "text", mcp::redact_text);
  for (const auto& c : cases()["urls"]) {
    const std::string url = c["url"].get<std::string>();
    if (url.find("://") == std::string::npos || url.front() == '/') continue;
    EXPECT_EQ(mcp::redact_text("failed (" + url + "): done", route_of(c)),
              "failed (" + c["expected"].get<std::string>() + "): done")
        << c["label"].get<std::string>();
  }
}

// Generated secrets of the characters that once ended the masking early, in the places a log
// line puts URLs (the interface's suite runs the same generator): no part of a secret may reach
// the log. Markers stand at both ends, so that what follows a character that ended the masking
// early shows.
class SecretOfAnyCharacters : public ::testing::Test {
 protected:
  std::uint32_t random(std::uint32_t below) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % below;
  }
  std::string secret() {
    static const std::vector<std::string> pieces = [] {
      std::vector<std::string> all{kMarker};
      for (const char c : std::string_view(")]}>\"'`([{<.,;:!?=%/@+*")) all.emplace_back(1, c);
      return all;
    }();
    std::string text = kMarker;
    for (auto i = random(8); i > 0; --i) text += pieces[random(pieces.size())];
    return text + kMarker;
  }
  static std::string filled(std::string_view pattern, const std::string& value) {
    std::string out(pattern);
    out.replace(out.find("%s"), 2, value);
    return out;
  }
  static constexpr const char* kMarker = "q7";

 private:
  std::uint32_t state_ = 41;
};

TEST_F(SecretOfAnyCharacters, IsMaskedWholeInAFreeText) {
  const std::string_view wrappers[] = {"see %s now", "(%s)", "[GET %s]: boom", "\"%s\"", "'%s'.",
                                       "<%s>",       "%s"};
  const std::string_view urls[] = {"http://h.test/p?token=%s",
                                   "http://h.test/p?a=1&api_key=%s&page=2", "http://h.test/cb#%s"};
  for (int round = 0; round < 3000; ++round) {
    const std::string url = filled(urls[random(std::size(urls))], secret());
    const std::string text = filled(wrappers[random(std::size(wrappers))], url);
    EXPECT_EQ(mcp::redact_text(text).find(kMarker), std::string::npos) << text;
  }
}

// Brackets and punctuation of the path or of a plain value before the secret one, such as the
// ")" that the page's own path encoding leaves as it is ("smile:)").
TEST_F(SecretOfAnyCharacters, IsMaskedWholeAfterBracketsOfThePathOrOfAPlainValue) {
  const std::string_view wrappers[] = {"see %s now", "(%s)", "[GET %s]: boom", "\"%s\"", "'%s'.",
                                       "<%s>",       "%s"};
  const std::string_view urls[] = {"http://h.test/files/%p?signature=%s",
                                   "http://h.test/p?q=%p&token=%s"};
  constexpr std::string_view kPlainPieces = ")]}>([{<.,;:!%/@+*";
  for (int round = 0; round < 3000; ++round) {
    std::string plain = "p";
    for (auto i = 1 + random(6); i > 0; --i) plain += kPlainPieces[random(kPlainPieces.size())];
    std::string url(urls[random(std::size(urls))]);
    url.replace(url.find("%p"), 2, plain);
    url = filled(url, secret());
    const std::string text = filled(wrappers[random(std::size(wrappers))], url);
    EXPECT_EQ(mcp::redact_text(text).find(kMarker), std::string::npos) << text;
  }
}

TEST_F(SecretOfAnyCharacters, IsMaskedWholeAsARouteParameterSlashAndAll) {
  for (int round = 0; round < 3000; ++round) {
    std::string value = secret();
    std::erase_if(value, [](char c) { return c == '?' || c == '#'; });
    if (random(2)) value += '/';
    const std::string url = "http://h.test/base/reset-password/" + value;
    EXPECT_EQ(mcp::redact_url(url, "reset-password/{token}").find(kMarker), std::string::npos)
        << url;
  }
}

}  // namespace
}  // namespace corvane::testing
