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

}  // namespace
}  // namespace corvane::testing
